#include "runtime/host/terminal_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace quorin::host {
namespace {

// PC colour numbers 0 to 7 as terminal colour numbers.
constexpr std::array<int, 8> terminalColour{0, 4, 2, 6, 1, 5, 3, 7};

std::string colourSequence(std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const int fore = foreground < 8 ? 30 + terminalColour[static_cast<std::size_t>(foreground)]
                                  : 90 + terminalColour[static_cast<std::size_t>(foreground - 8)];
  const int back = 40 + terminalColour[static_cast<std::size_t>(background)];
  std::string out = "\x1b[0;";
  if ((attribute & 0x80) != 0) out += "5;";
  return out + std::to_string(fore) + ";" + std::to_string(back) + "m";
}

// What the terminal is shown for a byte it would take as a control.
char shown(std::uint8_t character) {
  return character >= 0x20 && character < 0x7F ? static_cast<char>(character) : '?';
}

}  // namespace

TerminalDisplay::TerminalDisplay(int terminalFd) : fd_(terminalFd), modes_(terminalFd) {
  if (fd_ >= 0) {
    winsize size{};
    if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      // 80 columns, or 40 on a narrower terminal; the rows as the terminal has them.
      columns_ = size.ws_col < 80 ? 40 : 80;
      rows_ = size.ws_row;
      textModeOfSize_ = size.ws_col == columns_;
    }
  }
  cells_.assign(static_cast<std::size_t>(rows_ * columns_), Cell{});
  // The display is taken as it is found: the cursor starts where the
  // terminal's stands. When the terminal does not say, it stays unknown and
  // output goes wherever the terminal's cursor is.
  if (const std::optional<CursorPosition> position = modes_.cursorPosition()) {
    cursorRow_ = terminalRow_ = std::min(position->row, rows_);
    cursorColumn_ = terminalColumn_ = std::min(position->column, columns_);
  }
}

TerminalDisplay::~TerminalDisplay() {
  flush();
}

dos::VideoState TerminalDisplay::state() const {
  dos::VideoState video;
  video.textModeOfSize = textModeOfSize_;
  video.rows = rows_;
  video.columns = columns_;
  video.cursorRow = cursorRow_;
  video.cursorColumn = cursorColumn_;
  video.cursorShape = shape_;
  return video;
}

Cell& TerminalDisplay::at(int row, int column) {
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

const Cell& TerminalDisplay::cell(int row, int column) const {
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

void TerminalDisplay::setTextMode(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  textModeOfSize_ = true;
  cells_.assign(static_cast<std::size_t>(rows_ * columns_), Cell{});
  cursorRow_ = cursorColumn_ = 1;
  if (fd_ < 0) return;
  pending_ += "\x1b[0m\x1b[H\x1b[2J";
  terminalRow_ = terminalColumn_ = 1;
  drawnAttribute_ = -1;
  drawn_ = true;
  flush();
}

void TerminalDisplay::moveTerminalCursor(int row, int column) {
  column = std::min(column, columns_);
  if (row == terminalRow_ && column == terminalColumn_) return;
  pending_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  terminalRow_ = row;
  terminalColumn_ = column;
}

void TerminalDisplay::drawCell(int row, int column) {
  const Cell& c = at(row, column);
  moveTerminalCursor(row, column);
  if (c.attribute != drawnAttribute_) {
    pending_ += colourSequence(c.attribute);
    drawnAttribute_ = c.attribute;
  }
  pending_ += shown(c.character);
  // The terminal holds its cursor on the last column after writing there.
  terminalColumn_ = column < columns_ ? column + 1 : 0;
  drawn_ = true;
}

void TerminalDisplay::drawRow(int row) {
  for (int column = 1; column <= columns_; ++column) drawCell(row, column);
}

void TerminalDisplay::writeCell(int row, int column, std::uint8_t character,
                                std::uint8_t attribute) {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return;
  at(row, column) = Cell{character, attribute};
  if (fd_ >= 0) drawCell(row, column);
}

void TerminalDisplay::scrollUp(int top, int bottom, int lines, std::uint8_t attribute) {
  top = std::max(top, 1);
  bottom = std::min(bottom, rows_);
  if (top > bottom) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  for (int row = top; row <= bottom; ++row) {
    for (int column = 1; column <= columns_; ++column) {
      at(row, column) = row + lines <= bottom ? at(row + lines, column) : Cell{' ', attribute};
    }
  }
  if (fd_ < 0) return;
  for (int row = top; row <= bottom; ++row) drawRow(row);
  flush();
}

void TerminalDisplay::setCursor(int row, int column) {
  cursorRow_ = row;
  cursorColumn_ = column;
  if (fd_ < 0) return;
  moveTerminalCursor(row, column);
  flush();
}

// Only the shape: the cursor stays where it stands (at start-up, where the
// shell left it).
void TerminalDisplay::setCursorShape(const dos::CursorShape& shape) {
  shape_ = shape;
  if (fd_ < 0) return;
  pending_ += shape.hidden ? "\x1b[?25l" : "\x1b[?25h";
  flush();
}

void TerminalDisplay::followOutput(std::uint8_t byte) {
  if (byte == '\r') {
    cursorColumn_ = 1;
  } else if (byte == '\n') {
    if (cursorRow_ == rows_) {
      std::copy(cells_.begin() + columns_, cells_.end(), cells_.begin());
      std::fill(cells_.end() - columns_, cells_.end(), Cell{});
    } else {
      ++cursorRow_;
    }
  } else if (byte >= 0x20) {
    if (cursorColumn_ > columns_) {
      cursorColumn_ = 1;
      cursorRow_ = std::min(cursorRow_ + 1, rows_);
    }
    // As a teletype writes: in the colours of the cell it lands on.
    Cell& cell = at(cursorRow_, cursorColumn_);
    if (fd_ >= 0 && cell.attribute != drawnAttribute_) {
      pending_ += colourSequence(cell.attribute);
      drawnAttribute_ = cell.attribute;
    }
    cell.character = byte;
    ++cursorColumn_;
  }
  flush();
  terminalRow_ = cursorRow_;
  terminalColumn_ = cursorColumn_ <= columns_ ? cursorColumn_ : 0;
}

void TerminalDisplay::flush() {
  std::string_view rest = pending_;
  while (fd_ >= 0 && !rest.empty()) {
    const ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written <= 0) break;  // a terminal that is gone takes nothing more
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  pending_.clear();
}

void TerminalDisplay::finish() {
  if (fd_ >= 0 && drawn_) pending_ += "\x1b[0m";
  flush();
  modes_.restore();
}

void TerminalDisplay::lendTerminal() {
  flush();
}

}  // namespace quorin::host
