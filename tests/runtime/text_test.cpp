/*
 * Checks the text operations, the conversions between reals and integers, and the texts made from
 * the clock. Positions in texts count from 1, and refusals are compared as run-time error numbers.
 * Texts draw on one shared store of limited size, so some tests measure its use or shrink it for a
 * while. The clock tests set the date and time on a spied host and read them back as text.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include "runtime/errors.h"
#include "spied_host.h"

namespace quorin {
namespace {

using testing::raised;

// A length beyond the end is cut to what is there, and a start just past the end gives an empty
// text. A start of 0 or a negative length raises 5.
TEST(MidText, Cases) {
  const Text text = "ABCDEF";
  const struct {
    int start, length;
    std::string_view expected;
  } cases[] = {{3, 2, "CD"}, {5, 9, "EF"}, {6, 1, "F"}, {7, 1, ""}, {1, 0, ""}, {1, 6, "ABCDEF"}};
  for (const auto& c : cases) {
    EXPECT_EQ(midText(text, c.start, c.length).view(), c.expected) << c.start << "," << c.length;
  }
  EXPECT_EQ(midText("ABCDEFG", 1, 12).view(), "ABCDEFG");
  EXPECT_EQ(raised([&] { midText(text, 0, 1); }), 5);
  EXPECT_EQ(raised([&] { midText(text, 1, -1); }), 5);
}

// The target keeps its length: the bytes replaced are the least of the length, the replacement and
// the rest of the target. For start 4 and length 9 in ABCDEF the rest is 3, so only WXY goes in.
// Unlike taking a part, a start past the end raises 5.
TEST(SetMidText, Cases) {
  const struct {
    std::string_view target;
    int start, length;
    std::string_view replacement, expected;
  } cases[] = {
      {"AB011591 GAM", 9, 1, ".", "AB011591.GAM"},
      {"ABCDEF", 6, 1, "Z", "ABCDEZ"},     // start at the last character
      {"ABCDEF", 4, 9, "WXYZ", "ABCWXY"},  // only the rest is overwritten
      {"ABCDEF", 2, 2, "WXYZ", "AWXDEF"},  // no more than length
      {"ABCDEF", 2, 9, "W", "AWCDEF"},     // no more than the replacement
      {"ABCDEF", 2, 0, "W", "ABCDEF"},
      {"ABCDEF", 2, 3, "", "ABCDEF"},
  };
  for (const auto& c : cases) {
    Text target = c.target;
    setMidText(target, c.start, c.length, c.replacement);
    EXPECT_EQ(target.view(), c.expected);
  }
  Text target = "ABCDEF";
  const Text copy = target;
  setMidText(target, 1, 1, "Z");
  EXPECT_EQ(copy.view(), "ABCDEF");  // one variable only
  for (const auto& [t, start, length] :
       {std::tuple{"ABCDEF", 7, 1}, {"ABCDEF", 0, 1}, {"ABCDEF", 1, -1}, {"", 1, 1}}) {
    Text bad = t;
    EXPECT_EQ(raised([&, at = start, count = length] { setMidText(bad, at, count, "X"); }), 5);
  }
}

// An empty text is found at 1, except in an empty text, where the answer is 0.
TEST(FindText, Cases) {
  const struct {
    std::string_view searched, sought;
    int expected;
  } cases[] = {
      {"ABCABC", "BC", 2}, {"ABCABC", "bc", 0}, {"ABCABC", "", 1},   {"", "A", 0},
      {"", "", 0},         {"AB", "ABC", 0},    {"ABCABC", "CA", 3}, {"x Volume y", "Volume", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findText(c.searched, c.sought), c.expected) << c.searched << "/" << c.sought;
  }
  // The explicit lengths keep the zero byte in both views; a plain literal would end there.
  EXPECT_EQ(findText(std::string_view("a\0b", 3), std::string_view("\0b", 2)), 2);
}

// When one text begins the other, the shorter is less, so a trailing blank counts.
TEST(CompareText, Cases) {
  const struct {
    std::string_view a, b;
    Ordering expected;
  } cases[] = {
      {"", "", Ordering::equal},        {"A", "a", Ordering::less},
      {"AB", "AB ", Ordering::less},    {"B", "AB", Ordering::greater},
      {"\xff", "a", Ordering::greater},  // unsigned bytes
  };
  for (const auto& c : cases) EXPECT_EQ(compareText(c.a, c.b), c.expected);
}

// 16384 + 16383 is exactly the longest text allowed, 32767; one byte more raises 5.
TEST(JoinText, LengthLimit) {
  const Text half(std::string(16384, 'a'));
  const Text rest(std::string(16383, 'b'));
  EXPECT_EQ(joinText(half, rest).size(), 32767u);
  EXPECT_EQ(raised([&] { joinText(half, half); }), 5);
  EXPECT_EQ(joinText("AB", "CD").view(), "ABCD");
}

// The target may be either side of the join, so its old bytes must be read before they are
// overwritten or released.
TEST(JoinText, IntoATextOfItsOwnSidesAndWithinTheLimit) {
  Text target = "GAMES\\";
  joinTextInto(target, "AB010125.GAM", target);
  EXPECT_EQ(target.view(), "GAMES\\AB010125.GAM");
  joinTextInto("C:", target, target);
  EXPECT_EQ(target.view(), "C:GAMES\\AB010125.GAM");
  const Text half(std::string(16384, 'a'));
  EXPECT_EQ(raised([&] { joinTextInto(half, half, target); }), 5);
  EXPECT_EQ(target.view(), "C:GAMES\\AB010125.GAM");  // a refused join leaves the target
  Text other = "a text longer than what is joined into it";
  const std::size_t before = textStorageInUse();
  joinTextInto("GAMES\\", "AB010125.GAM", other);
  EXPECT_EQ(other.view(), "GAMES\\AB010125.GAM");
  // The old text had 41 bytes and the new one has 18, so use drops by 23.
  EXPECT_EQ(textStorageInUse() + 41 - 18, before);  // its old bytes given back, the new held
}

TEST(AssignText, CopiesAndSelfAssignmentKeeps) {
  Text source = "abc";
  Text target;
  assignText(source, target);
  setMidText(source, 1, 1, "X");
  EXPECT_EQ(target.view(), "abc");
  assignText(target, target);
  EXPECT_EQ(target.view(), "abc");
}

// Of the 100 bytes left, 60 are held and 40 remain. The 30-byte argument fits, but its 30-byte
// copy does not, which raises 14. Once the 60 are released, 45 + 45 = 90 fits.
TEST(TextStorage, ANewTextThatDoesNotFitRaises14AndFreedSpaceCounts) {
  setTextStorageSize(textStorageInUse() + 100);
  {
    Text held(std::string(60, 'x'));
    EXPECT_EQ(raised([&] { midText(Text(std::string(30, 'y')), 1, 30); }), 14);
  }
  // What nothing holds any longer is free again.
  EXPECT_EQ(raised([&] { midText(Text(std::string(45, 'y')), 1, 45); }), 0);
  // The size outlives this test, so it is put back for those that follow.
  setTextStorageSize(defaultTextStorageSize);
}

TEST(Reals, RealToIntRoundsHalfToEvenAndChecksRange) {
  const struct {
    Real value;
    int expected;
  } cases[] = {{32767.4f, 32767}, {-32768.5f, -32768}, {100.5f, 100},
               {101.5f, 102},     {-2.5f, -2},         {0.49f, 0}};
  for (const auto& c : cases) EXPECT_EQ(realToInt(c.value), c.expected) << c.value;
  EXPECT_EQ(raised([] { realToInt(32767.5f); }), 6);
  EXPECT_EQ(raised([] { realToInt(-32769.0f); }), 6);
  EXPECT_EQ(intToReal(-32768), -32768.0f);
  EXPECT_EQ(compareReals(0.0f, -0.0f), Ordering::equal);
  EXPECT_EQ(compareReals(4.0f, 3.0f), Ordering::greater);
  EXPECT_EQ(compareReals(-1.0f, 3.0f), Ordering::less);
}

// The order of the members matters: the host needs the scratch folder and the binding needs the
// host, and they are destroyed in reverse.
struct Clock : ::testing::Test {
  testing::Scratch scratch;
  testing::SpiedHost dos{scratch.path()};
  dos::Binding bound{dos};
};

// From 50 hundredths on, the second is rounded up and carries into minutes and hours. The last
// half second of a day becomes 24:00:00 and does not wrap to 00:00:00.
TEST_F(Clock, TimeTextRoundsToTheNearestSecondWithTheCarry) {
  const struct {
    dos::Time time;
    std::string_view expected;
  } cases[] = {
      {{9, 5, 7, 49}, "09:05:07"},    {{9, 5, 7, 50}, "09:05:08"}, {{9, 59, 59, 50}, "10:00:00"},
      {{23, 59, 59, 50}, "24:00:00"}, {{0, 0, 0, 0}, "00:00:00"},
  };
  for (const auto& c : cases) {
    dos.now = c.time;
    EXPECT_EQ(timeText().view(), c.expected);
  }
}

// Rounding up at midnight leaves the date alone: 24:00:00 still stands beside the day that is
// ending.
TEST_F(Clock, StampIsTheTimeThenTheDateOfOneReading) {
  const struct {
    dos::Date date;
    dos::Time time;
    std::string_view expected;
  } cases[] = {{{2026, 12, 24}, {9, 5, 7, 49}, "09:05:07 12-24-2026"},
               // One reading after another: only the date, then only the
               // hundredths changed, each a new text.
               {{2026, 12, 25}, {9, 5, 7, 49}, "09:05:07 12-25-2026"},
               {{2026, 12, 25}, {9, 5, 7, 50}, "09:05:08 12-25-2026"},
               {{2026, 12, 24}, {23, 59, 59, 50}, "24:00:00 12-24-2026"},
               {{1999, 1, 2}, {0, 0, 0, 0}, "00:00:00 01-02-1999"}};
  for (const auto& c : cases) {
    dos.today = c.date;
    dos.now = c.time;
    EXPECT_EQ(clockStamp(), c.expected);
  }
}

// Month and day are padded to two digits, so the text has ten characters in each case.
TEST_F(Clock, DateTextHasAFourDigitYear) {
  const struct {
    dos::Date date;
    std::string_view expected;
  } cases[] = {{{1991, 12, 31}, "12-31-1991"},
               {{1991, 3, 5}, "03-05-1991"},
               {{2000, 1, 1}, "01-01-2000"},
               {{2026, 12, 22}, "12-22-2026"}};
  for (const auto& c : cases) {
    dos.today = c.date;
    EXPECT_EQ(dateText().view(), c.expected);
  }
}

}  // namespace
}  // namespace quorin
