// Console services: a PC text screen with two current colours, a cursor and
// a scrolling text window, and the writing of whole lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/dos/screen.h"
#include "runtime/text.h"

namespace quorin {

struct ConsoleState {
  int screenRows = 25;
  int screenColumns = 80;
  int windowTop = 1;
  int windowBottom = 24;
  int cursorRow = 1;
  int cursorColumn = 1;
  int foreground = 7;
  int background = 0;
  std::uint8_t textAttribute = 0x07;
  bool outputRedirected = false;
  bool inputRedirected = false;
  bool screenTouched = false;
  // The start state, for restoreConsole.
  struct {
    int rows = 25;
    int columns = 80;
    dos::CursorShape cursorShape;
  } start;
};

void startConsole();
void setColour(std::optional<int> foreground, std::optional<int> background);
void moveCursor(std::optional<int> row, std::optional<int> column);
void clearScreen();
void printLine(const Text& text);
void suspendConsole();
void resumeConsole();
void restoreConsole();

// A line to standard output, ended by a line feed, past the screen and its
// colours: output that is a report of the program's own, not a screen (the
// preview). Its control bytes are escaped (runtime/printable.h). Write
// failures are not looked at.
void printPlain(const Text& line);
// A document to standard output as its bytes stand, of any length: one that
// is read by a program (a JSON document), in which nothing can drive a
// terminal. A document that cannot be written whole raises an error that
// names standard output (61 where there is no room): a script never reads
// half of one as all.
void printDocument(std::string_view bytes);

const ConsoleState& consoleState();

// The attribute byte of a colour pair: foreground bits 0 to 3, background
// bits 4 to 6, blink when the foreground is 16 or more.
std::uint8_t attributeOf(int foreground, int background);

}  // namespace quorin
