/*
 * Checks the console services by comparing what they leave in two places: the runtime's own
 * console state and the cells of a spied host's display. The fixture starts the console before
 * each of its tests; the redirected test builds its host by hand. Colour and position errors are
 * caught with raised, which gives the error's number, and the state is then read again to show
 * that the refused call changed nothing.
 */
#include "runtime/console.h"

#include <gtest/gtest.h>

#include "spied_host.h"

namespace quorin {
namespace {

using testing::raised;

struct Console : testing::ServiceTest {
  Console() { startConsole(); }
  const host::Cell& cell(int row, int column) { return dos.display().cell(row, column); }
  // Screen columns count from 1 but the string from 0, so column 5 of the row is at index 4 of the
  // result.
  std::string rowText(int row) {
    std::string out;
    for (int column = 1; column <= 80; ++column)
      out += static_cast<char>(cell(row, column).character);
    return out;
  }
};

TEST_F(Console, ColoursAndTheirAttributes) {
  // A foreground of 16 or more sets the top bit of the attribute: 20 is 16 + 4, so with background
  // 2 it gives 0x80 + 0x20 + 0x04 = 0xA4.
  const struct {
    int foreground, background;
    std::uint8_t attribute;
  } cases[] = {{7, 0, 0x07}, {14, 1, 0x1E}, {20, 2, 0xA4}, {31, 15, 0xFF}};
  for (const auto& c : cases) {
    setColour(c.foreground, c.background);
    EXPECT_EQ(consoleState().textAttribute, c.attribute);
  }
  // 32 and 16 are the first values past each range. 256 would become a valid 0 if it were cut to a
  // byte before the check.
  for (const auto& colours : {std::pair{32, 0}, {7, 16}, {-1, 0}, {256, 0}}) {
    EXPECT_EQ(raised([&] { setColour(colours.first, colours.second); }), 5);
  }
  EXPECT_EQ(consoleState().textAttribute, 0xFF);  // unchanged by a refusal
}

TEST_F(Console, CursorBoundsOn25By80) {
  moveCursor(25, 80);
  EXPECT_EQ(consoleState().cursorRow, 25);
  // Each pair has one coordinate just outside its range and the other inside it, so neither check
  // can hide behind the other.
  for (const auto& place : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
    EXPECT_EQ(raised([&] { moveCursor(place.first, place.second); }), 5);
  }
  EXPECT_EQ(consoleState().cursorRow, 25);
  moveCursor(std::nullopt, 3);  // an omitted row keeps the cursor's
  EXPECT_EQ(consoleState().cursorRow, 25);
  EXPECT_EQ(consoleState().cursorColumn, 3);
}

TEST_F(Console, ClearScreenBlanksEveryCellInTheCurrentColours) {
  printLine("something");
  setColour(14, 1);
  clearScreen();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(cell(row, column).character, ' ');
      ASSERT_EQ(cell(row, column).attribute, 0x1E);
    }
  }
  EXPECT_EQ(consoleState().cursorRow, 1);
  EXPECT_EQ(consoleState().cursorColumn, 1);
}

TEST_F(Console, ALineAtRowThreeColumnFive) {
  setColour(7, 0);
  clearScreen();
  moveCursor(3, 5);
  setColour(14, 1);
  printLine("VELTRASK VER 0.9            ");
  for (int column = 1; column <= 80; ++column) {
    // The text is 28 characters with its trailing blanks, so it covers columns 5 to 32; the blanks
    // take the new colours too.
    const bool inside = column >= 5 && column <= 32;
    EXPECT_EQ(cell(3, column).attribute, inside ? 0x1E : 0x07) << column;
  }
  EXPECT_EQ(rowText(3).substr(4, 16), "VELTRASK VER 0.9");
  EXPECT_EQ(consoleState().cursorRow, 4);
  EXPECT_EQ(consoleState().cursorColumn, 1);
  EXPECT_EQ(dos.display().state().cursorRow, 4);  // the display's cursor follows
}

TEST_F(Console, LineLengthsAndTheFitTest) {
  clearScreen();
  printLine(std::string(80, 'a'));  // exactly C characters: one line down, not two
  EXPECT_EQ(consoleState().cursorRow, 2);
  moveCursor(5, 70);
  // Columns 70 to 80 leave room for 11 characters, fewer than the 20 to print.
  printLine(std::string(20, 'b'));  // does not fit: starts on the next line
  EXPECT_EQ(cell(5, 70).character, ' ');
  EXPECT_EQ(rowText(6).substr(0, 20), std::string(20, 'b'));
  EXPECT_EQ(consoleState().cursorRow, 7);
  moveCursor(10, 1);
  printLine(std::string(100, 'c'));  // longer than a line from column 1: wraps
  EXPECT_EQ(rowText(10), std::string(80, 'c'));
  EXPECT_EQ(rowText(11).substr(0, 21), std::string(20, 'c') + " ");
  EXPECT_EQ(consoleState().cursorRow, 12);
  printLine("");
  EXPECT_EQ(consoleState().cursorRow, 13);
}

TEST_F(Console, TheWindowScrollsAndTheLastLineStays) {
  clearScreen();
  moveCursor(1, 1);
  printLine("top");
  moveCursor(25, 1);
  printLine("bottom line");  // line R: the window scrolls, line R does not
  EXPECT_EQ(rowText(25).substr(0, 11), "bottom line");
  EXPECT_EQ(consoleState().cursorRow, 24);
  moveCursor(24, 1);
  // Only rows 1 to 24 scroll. Ending a line on row 24 moves its text up to row 23 and leaves the
  // cursor on row 24.
  printLine("last of window");
  EXPECT_EQ(rowText(23).substr(0, 14), "last of window");
  EXPECT_EQ(rowText(25).substr(0, 11), "bottom line");
  EXPECT_EQ(consoleState().cursorRow, 24);
  EXPECT_EQ(consoleState().cursorColumn, 1);
  EXPECT_NE(rowText(1).substr(0, 3), "top");
}

TEST(ConsoleRedirected, LinesGoToStandardOutputAndTheScreenOnlyIsCleared) {
  testing::Scratch scratch;
  testing::SpiedHost dos(scratch.path());
  // Set before startConsole, which is why this test does not use the fixture that starts the
  // console in its constructor.
  dos.standardOutputIsConsole = false;
  const dos::Binding bound(dos);
  startConsole();
  setColour(14, 1);
  clearScreen();
  moveCursor(3, 5);
  printLine("twenty-eight characters here");
  printLine("");
  EXPECT_EQ(dos.standardOutput, "twenty-eight characters here\r\n\r\n");
  // The blank cell shows that the text went only to standard output, and its attribute that
  // clearScreen still reached the display.
  EXPECT_EQ(dos.display().cell(3, 5).character, ' ');
  EXPECT_EQ(dos.display().cell(3, 5).attribute, 0x1E);
}

TEST_F(Console, TheScreenIsUntouchedUntilTheFirstOperationAndTheCursorHidden) {
  EXPECT_FALSE(consoleState().screenTouched);
  EXPECT_TRUE(dos.display().state().cursorShape.hidden);
  clearScreen();
  EXPECT_TRUE(consoleState().screenTouched);
  restoreConsole();
  EXPECT_FALSE(dos.display().state().cursorShape.hidden);
  EXPECT_EQ(std::count(dos.log.begin(), dos.log.end(), "wait key"), 0);
}

}  // namespace
}  // namespace quorin
