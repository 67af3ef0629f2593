// The text display: a grid of cells (character and PC attribute), a cursor
// and its shape, brought to the controlling terminal with standard control
// sequences when there is one, else kept in memory only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/dos/screen.h"
#include "runtime/host/terminal_modes.h"

namespace quorin::host {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
};

class TerminalDisplay {
 public:
  // terminalFd: the controlling terminal, or -1 for a display in memory only.
  explicit TerminalDisplay(int terminalFd);
  ~TerminalDisplay();
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  dos::VideoState state() const;
  void setTextMode(int rows, int columns);
  void writeCell(int row, int column, std::uint8_t character, std::uint8_t attribute);
  void scrollUp(int top, int bottom, int lines, std::uint8_t attribute);
  void setCursor(int row, int column);
  void setCursorShape(const dos::CursorShape& shape);

  // A byte that went to standard output, which shows on this display: the
  // cursor moves as a teletype's does, so that later output lands after it.
  void followOutput(std::uint8_t byte);

  void flush();
  // At the process end: colours and input modes back to the terminal's own.
  void finish();
  // Around a child program: what the display holds reaches the terminal
  // first. The child gets the run's input modes (no echo): the listing reads
  // no keys, and a key typed meanwhile must not show under the banner.
  void lendTerminal();

  const Cell& cell(int row, int column) const;
  bool hasTerminal() const { return fd_ >= 0; }

 private:
  Cell& at(int row, int column);
  void drawRow(int row);
  void drawCell(int row, int column);
  void moveTerminalCursor(int row, int column);

  int fd_;
  TerminalModes modes_;
  int rows_ = 25;
  int columns_ = 80;
  bool textModeOfSize_ = true;
  std::vector<Cell> cells_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  dos::CursorShape shape_;
  std::string pending_;
  int terminalRow_ = 0;  // where the terminal's own cursor is; 0: unknown
  int terminalColumn_ = 0;
  int drawnAttribute_ = -1;
  bool drawn_ = false;
};

}  // namespace quorin::host
