/*
 * Keeps a model of the text screen in one shared state and carries each change to the display
 * through the DOS screen role. startConsole must run first: it reads the display, records what
 * restoreConsole later puts back, and only notes whether a mode change or a scroll is due. The
 * first service that draws, colours or moves the cursor then does that work through firstUse. Line
 * output takes one of two paths, cells on the screen or bytes to standard output, by whether
 * output was redirected at the start.
 */
#include "runtime/console.h"

#include "runtime/call_site.h"
#include "runtime/dos/dos.h"
#include "runtime/errors.h"
#include "runtime/printable.h"

namespace quorin {
namespace {

constexpr int keyPromptPauseMs = 250;
constexpr dos::CursorShape underline{6, 7, false};
constexpr dos::CursorShape hiddenCursor{6, 7, true};

ConsoleState state;
bool userBreakChecking = true;
bool setModeAtFirstUse = false;
bool scrollAtFirstUse = false;

void scrollWindow() {
  dos::screen().scrollUp(state.windowTop, state.windowBottom, 1, state.textAttribute);
}

// Does the work that startConsole put off, once, so a run whose lines all go to redirected output
// leaves the display's mode and contents alone. At most one of the two flags is set, since
// startConsole asks for the scroll only where no mode change is due.
void firstUse() {
  if (state.screenTouched) return;
  state.screenTouched = true;
  if (setModeAtFirstUse) dos::screen().setTextMode(state.screenRows, state.screenColumns);
  if (scrollAtFirstUse) scrollWindow();
}

// Ends a line on the screen: down one line, or the window scrolls.
void endScreenLine() {
  // The last row lies below the window, so a line ended there also scrolls the window and
  // continues in its bottom row: with 25 rows, from row 25 to row 24.
  if (state.cursorRow == state.windowBottom || state.cursorRow == state.screenRows) {
    scrollWindow();
    state.cursorRow = state.windowBottom;
  } else {
    ++state.cursorRow;
  }
  state.cursorColumn = 1;
}

void placeDisplayCursor() {
  dos::screen().setCursor(state.cursorRow, state.cursorColumn);
}

void writeConsoleText(std::string_view bytes) {
  for (const char c : bytes) dos::screen().consoleOutput(static_cast<std::uint8_t>(c));
}

bool outOfByteRange(const std::optional<int>& value) {
  return value && (*value < 0 || *value > 255);
}

// Line output when standard output is redirected: bytes to standard output
// with their own column count; failures are not looked at.
int redirectedColumn = 1;

void putRedirected(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    dos::files().write(dos::standardOutput, std::span(&byte, 1));
  }
}

void printRedirected(const Text& text) {
  const auto columnsLeft = static_cast<std::size_t>(state.screenColumns - (redirectedColumn - 1));
  if (text.size() > columnsLeft && redirectedColumn != 1) putRedirected("\r\n");
  putRedirected(text.view());
  putRedirected("\r\n");
  redirectedColumn = 1;
}

// Text that doesn't fit in the rest of the line starts on a fresh one, unless the cursor is
// already in column 1: at column 11 of 80 there is room for 70 characters, so 71 move down.
void printOnScreen(const Text& text) {
  firstUse();
  const auto columnsLeft = static_cast<std::size_t>(state.screenColumns - (state.cursorColumn - 1));
  if (text.size() > columnsLeft && state.cursorColumn != 1) endScreenLine();
  for (const char c : text.view()) {
    // The wrap waits for the next character. A text of exactly 80 characters leaves the column at
    // 81, and the line end after the loop moves down once, with no blank line between.
    if (state.cursorColumn == state.screenColumns + 1) endScreenLine();
    dos::screen().writeCell(state.cursorRow, state.cursorColumn, static_cast<std::uint8_t>(c),
                            state.textAttribute);
    ++state.cursorColumn;
  }
  endScreenLine();
  placeDisplayCursor();
}

}  // namespace

// Foreground 30 on background 1 gives 0x0E, 0x10 and the blink bit 0x80, together 0x9E. Only three
// background bits fit, so 9 shows as 1.
std::uint8_t attributeOf(int foreground, int background) {
  return static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4) |
                                   (foreground >= 16 ? 0x80 : 0));
}

const ConsoleState& consoleState() {
  return state;
}

void startConsole() {
  dos::Screen& dos = dos::screen();
  state = ConsoleState{};
  redirectedColumn = 1;
  state.outputRedirected = !dos::files().deviceInfo(dos::standardOutput).consoleOutput;
  state.inputRedirected = !dos::files().deviceInfo(dos::standardInput).consoleInput;
  // The user's setting is read before it is switched off; suspendConsole and restoreConsole put it
  // back.
  userBreakChecking = dos.breakChecking();
  dos.setBreakChecking(false);

  const dos::VideoState video = dos.videoState();
  const bool rowsAccepted = video.rows == 25 || video.rows == 43 || video.rows == 50;
  state.screenRows = rowsAccepted ? video.rows : 25;
  state.screenColumns = video.columns == 40 ? 40 : 80;
  // When the mode will be set, the cursor position read from the display is not taken over and the
  // state keeps row 1, column 1.
  setModeAtFirstUse = !video.textModeOfSize || !rowsAccepted;
  scrollAtFirstUse = false;
  if (!setModeAtFirstUse) {
    state.cursorRow = video.cursorRow;
    state.cursorColumn = video.cursorColumn;
    // A cursor in the last row, 25 of 25, would stand below the window. It goes to row 24, and the
    // scroll at first use frees that row.
    if (state.cursorRow >= state.screenRows) {
      state.cursorRow = state.screenRows - 1;
      scrollAtFirstUse = true;
    }
  }
  state.start.rows = state.screenRows;
  state.start.columns = state.screenColumns;
  const dos::CursorShape shape = video.cursorShape;
  // A hidden or inverted start shape is replaced by the underline, so that the program's end
  // leaves a visible cursor.
  state.start.cursorShape = shape.hidden || shape.startLine > shape.endLine ? underline : shape;
  state.windowTop = 1;
  state.windowBottom = state.screenRows - 1;
  dos.setCursorShape(hiddenCursor);
  addToExitList(restoreConsole);
}

// A missing colour keeps its current value. Nothing is stored until both have passed their checks,
// so a refused call changes neither.
void setColour(std::optional<int> foreground, std::optional<int> background) {
  QUORIN_SERVICE_ENTRY;
  firstUse();
  if (outOfByteRange(foreground) || outOfByteRange(background))
    raiseRunError(RunError::illegalFunctionCall);
  const int fore = foreground.value_or(state.foreground);
  const int back = background.value_or(state.background);
  if (fore > 31 || back > 15) raiseRunError(RunError::illegalFunctionCall);
  state.foreground = fore;
  state.background = back;
  state.textAttribute = attributeOf(fore, back);
}

void moveCursor(std::optional<int> row, std::optional<int> column) {
  QUORIN_SERVICE_ENTRY;
  firstUse();
  if (outOfByteRange(row) || outOfByteRange(column)) raiseRunError(RunError::illegalFunctionCall);
  const int r = row.value_or(state.cursorRow);
  const int c = column.value_or(state.cursorColumn);
  // The last row can be reached only by moving there; printing from above scrolls at the window's
  // bottom instead.
  const bool rowOk = r >= 1 && (r <= state.windowBottom || r == state.screenRows);
  if (!rowOk || c < 1 || c > state.screenColumns) raiseRunError(RunError::illegalFunctionCall);
  state.cursorRow = r;
  state.cursorColumn = c;
  placeDisplayCursor();
}

void clearScreen() {
  QUORIN_SERVICE_ENTRY;
  firstUse();
  dos::Screen& dos = dos::screen();
  // Zero lines blank the whole range. The last row is outside the window and needs a call of its
  // own.
  dos.scrollUp(state.windowTop, state.windowBottom, 0, state.textAttribute);
  dos.scrollUp(state.screenRows, state.screenRows, 0, state.textAttribute);
  state.cursorRow = state.windowTop;
  state.cursorColumn = 1;
  placeDisplayCursor();
}

void printLine(const Text& text) {
  QUORIN_SERVICE_ENTRY;
  if (state.outputRedirected) {
    printRedirected(text);
  } else {
    printOnScreen(text);
  }
}

void printPlain(const Text& line) {
  QUORIN_SERVICE_ENTRY;
  std::string bytes = printable(line.view());
  // The line feed is added after the escaping, which would otherwise turn it into visible text.
  bytes += '\n';
  dos::writeBytes(dos::files(), dos::standardOutput, bytes);
}

void printDocument(std::string_view bytes) {
  QUORIN_SERVICE_ENTRY;
  noteSubject({}, "standard output");  // a device failure is raised inside the write
  const dos::Result<std::size_t> written =
      dos::writeBytes(dos::files(), dos::standardOutput, bytes);
  // A write that succeeds but comes up short counts as a full disk; one that fails outright is a
  // device error.
  if (written.ok() && written.value == bytes.size()) return;
  raiseRunError(written.ok() ? RunError::diskFull : RunError::deviceIoError);
}

// Hands the display over with its cursor where the state has it, so that other output continues
// there; resumeConsole takes it back.
void suspendConsole() {
  dos::Screen& dos = dos::screen();
  placeDisplayCursor();
  dos.setCursorShape(underline);
  dos.setBreakChecking(userBreakChecking);
}

void resumeConsole() {
  dos::Screen& dos = dos::screen();
  const dos::VideoState video = dos.videoState();
  // The display's cursor may have moved in the meantime, so the state follows it before anything
  // else is drawn.
  state.cursorRow = video.cursorRow;
  state.cursorColumn = video.cursorColumn;
  dos.setCursorShape(hiddenCursor);
  if (state.cursorRow > state.windowBottom) {
    endScreenLine();
    placeDisplayCursor();
  }
  dos.setBreakChecking(false);
}

void restoreConsole() {
  dos::Screen& dos = dos::screen();
  // The key prompt needs both a real keyboard and a real screen; with either redirected, the
  // program ends without waiting.
  if (errorRecorded() && !state.inputRedirected && !state.outputRedirected) {
    writeConsoleText("\r\nHit any key to return to system");
    dos.pause(keyPromptPauseMs);
    // Keys pressed before or during the pause are dropped, so a stray one can't dismiss the prompt
    // before it is read.
    dos.flushKeyboard();
    dos.waitKey();
    writeConsoleText("\r\n");
  }
  // The display keeps the mode it had (a terminal has no other). The cursor,
  // hidden since start-up, is shown again with its start shape in every
  // case, where the display's cursor stands: after a report, below it.
  dos.setCursorShape(state.start.cursorShape);
  dos.setBreakChecking(userBreakChecking);
}

}  // namespace quorin
