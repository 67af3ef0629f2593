#include "expiry/day_key.h"

#include <gtest/gtest.h>

#include "spied_host.h"

namespace quorin {
namespace {

using testing::raised;
using DayKey = testing::ServiceTest;

// The age in days of a game name field on a date text, or the error raised.
struct Age {
  Real days = 0;
  int error = 0;
};

Age ageOf(std::string_view field, std::string_view date) {
  Age age;
  age.error = raised([&] {
    const Text today = date;
    const int year = static_cast<int>(readNumber(midText(today, 7, 4)));
    age.days = dateTextKey(today) - gameDayKey(field, year);
  });
  return age;
}

TEST_F(DayKey, AgesInCalendarDays) {
  const struct {
    std::string_view field, date;
    Real age;
  } cases[] = {
      {"AB031791 GAM", "03-21-1991", 4},      {"AB031891 GAM", "03-21-1991", 3},
      {"AB032291 GAM", "03-21-1991", -1},     {"AB022891 GAM", "03-01-1991", 1},
      {"AB022891 GAM", "03-04-1991", 4},      {"AB123190 GAM", "01-01-1991", 1},
      {"AB121826 GAM", "12-22-2026", 4},      {"AB121926 GAM", "12-22-2026", 3},
      {"AB022992 GAM", "03-01-1992", 1},      {"AB010100 GAM", "12-31-1999", -1},
      {"AB12 326 GAM", "12-22-2026", 19},     {"AB1 3 26 GAM", "12-22-2026", 353},
      {"AB123175 GAM", "12-22-2026", -17906},  // 2075: within 49 years ahead
      {"AB1A3191 GAM", "02-04-1991", 4},       // a field that begins with a digit
      {"AB1B0127 GAM", "12-24-2026", -8},      // 1 January 2027
      {"AB&70391 GAM", "07-05-1991", 2},       // a radix field: "&7" is 7
      {"AB07&191 GAM", "07-05-1991", 4},       // "&1" is 1
      {"AB03219? GAM", "03-21-1991", -6575},   // "9?" is 9: the year 2009
  };
  for (const auto& c : cases) {
    const Age age = ageOf(c.field, c.date);
    EXPECT_EQ(age.error, 0) << c.field;
    EXPECT_EQ(age.days, c.age) << c.field << " on " << c.date;
  }
}

TEST_F(DayKey, FieldsThatFormNoDateGiveKeyZeroAndExpire) {
  for (const std::string_view field :
       {"AB023091 GAM", "AB022991 GAM", "AB133191 GAM", "AB003191 GAM", "AB12.591 GAM",
        "ABA13191 GAM", "AB&H3191 GAM", "AB&83191 GAM", "AB&O3191 GAM", "AB-13191 GAM",
        "AB.53191 GAM", "ABCDEFGH GAM", "Path not found", "AB0431", "AB030091 GAM", "AB043191 GAM",
        "AB0229019", "AB0:0391 GAM"}) {
    EXPECT_EQ(gameDayKey(field, 1991), 0) << field;
  }
  // A field without a digit is no number of a date, whatever the century
  // window would make of a 0.
  for (const std::string_view field :
       {"AB0317   GAM", "AB03  00 GAM", "AB  1700 GAM", "AB0317", "AB0317AB GAM", "AB0319A1 GAM",
        "ABA10319 GAM", "AB03A119 GAM"}) {
    EXPECT_EQ(gameDayKey(field, 2000), 0) << field;
  }
  EXPECT_NE(gameDayKey("AB03170  GAM", 2000), 0);  // "0 " holds a digit: the year 2000
  // A game of the old century on a date of this one is old, not from the future.
  EXPECT_GT(ageOf("AB123199 GAM", "12-22-2026").days, 3);
}

TEST_F(DayKey, FieldsThatRaiseTypeMismatch) {
  EXPECT_EQ(ageOf("AB%13191 GAM", "03-21-1991").error, 13);
  EXPECT_EQ(ageOf("AB03&%91 GAM", "03-21-1991").error, 13);
  EXPECT_EQ(ageOf("AB0321%1 GAM", "03-21-1991").error, 13);
  EXPECT_EQ(ageOf("AB.%3191 GAM", "03-21-1991").error, 13);  // no digit, still a mismatch
}

TEST_F(DayKey, TodaysKeyIsNeverNearZero) {
  EXPECT_GT(dateTextKey("01-01-1980"), 700000);
  EXPECT_EQ(dayNumber(2000, 3, 1) - dayNumber(2000, 2, 28), 2);
  EXPECT_EQ(dayNumber(2100, 3, 1) - dayNumber(2100, 2, 28), 1);
}

}  // namespace
}  // namespace quorin
