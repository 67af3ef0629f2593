/*
 * Checks how the table of lines uses the shared text storage: what adding a line takes, what
 * moving or destroying a table does to the count, and what happens when a line does not fit. Lines
 * are numbered from 1, and size() is one more than the number of lines held.
 */
#include "core/list_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "runtime/text.h"
#include "spied_host.h"

namespace quorin {
namespace {

using ListLinesRoom = testing::ServiceTest;

TEST_F(ListLinesRoom, LinesAreHeldInTheTextStorageUntilTheTableGoes) {
  const std::size_t before = textStorageInUse();
  {
    ListLines lines;
    lines.add("AB031091.GAM Fred");
    lines.add("");
    lines.add("CD031091.GAM");
    // The bytes of the three lines: 17 + 0 + 12 = 29. The second table's line brings it to 41, and
    // giving up the first three leaves 12.
    EXPECT_EQ(textStorageInUse(), before + 29);
    ListLines other;
    other.add("EF031091.GAM");
    EXPECT_EQ(textStorageInUse(), before + 41);
    ListLines moved = std::move(lines);
    EXPECT_EQ(textStorageInUse(), before + 41);
    EXPECT_EQ(lines.size(), 1u);  // the moved-from table holds no line
    moved = std::move(other);     // the room of what it held is given back
    EXPECT_EQ(textStorageInUse(), before + 12);
    EXPECT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[1], "EF031091.GAM");
  }
  EXPECT_EQ(textStorageInUse(), before);
}

TEST_F(ListLinesRoom, AStruckLineIsEmptyAndAViewTakenBeforeHoldsAfterAMove) {
  ListLines lines;
  lines.add("AB031091.GAM Fred");
  lines.add("CD031091.GAM");
  const std::string_view first = lines[1];
  lines.strike(1);
  EXPECT_EQ(lines[1], "");
  const ListLines moved = std::move(lines);
  EXPECT_EQ(first, "AB031091.GAM Fred");
  EXPECT_EQ(moved[2], "CD031091.GAM");
}

TEST_F(ListLinesRoom, ALineThatDoesNotFitIsOutOfStringSpaceAndNotAdded) {
  ListLines lines;
  lines.add("AB031091.GAM");
  // Room for 10 more bytes, so the line of 11 is one too long.
  setTextStorageSize(textStorageInUse() + 10);
  EXPECT_EQ(testing::raised([&] { lines.add(std::string(11, 'x')); }), 14);
  setTextStorageSize(defaultTextStorageSize);
  EXPECT_EQ(lines.size(), 2u);
}

}  // namespace
}  // namespace quorin
