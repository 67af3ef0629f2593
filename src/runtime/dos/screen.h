// The Screen role: console output, the keyboard, Ctrl-Break checking and the
// video service.
//
// On Linux all are real: standard output, the terminal's keyboard, the
// terminal's interrupt key, and a grid of cells drawn on the controlling
// terminal (kept in memory when there is none). Only the text mode is fixed:
// the terminal has no other, so setting it clears the grid.
#pragma once

#include <cstdint>

namespace quorin::dos {

struct CursorShape {
  int startLine = 6;
  int endLine = 7;
  bool hidden = false;
};

// The text display as the video service reports it. Rows and columns are 1-based.
struct VideoState {
  bool textModeOfSize = true;  // the display shows a text mode of rows x columns
  int rows = 25;
  int columns = 80;
  int cursorRow = 1;
  int cursorColumn = 1;
  CursorShape cursorShape;
};

class Screen {
 public:
  virtual ~Screen() = default;

  // Console, keyboard, Ctrl-Break (06h, 0Ch, 07h, 33h).
  virtual void consoleOutput(std::uint8_t byte) = 0;
  virtual void flushKeyboard() = 0;
  virtual std::uint8_t waitKey() = 0;
  virtual void pause(int milliseconds) = 0;
  virtual bool breakChecking() = 0;
  virtual void setBreakChecking(bool on) = 0;

  // The video service: the text display's cells, cursor and mode.
  virtual VideoState videoState() = 0;
  virtual void setTextMode(int rows, int columns) = 0;  // clears; cursor to 1,1
  virtual void writeCell(int row, int column, std::uint8_t character, std::uint8_t attribute) = 0;
  // Scrolls rows top..bottom up by the given lines across the whole width,
  // blanking the rows that come in; 0 lines blanks them all.
  virtual void scrollUp(int top, int bottom, int lines, std::uint8_t attribute) = 0;
  virtual void setCursor(int row, int column) = 0;
  virtual void setCursorShape(const CursorShape& shape) = 0;
};

}  // namespace quorin::dos
