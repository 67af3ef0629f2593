// Day keys: a date as a count of days, so that an age is a true count of days.
#pragma once

#include <optional>

#include "core/run_state.h"
#include "runtime/text.h"

namespace quorin {

// The day number of a calendar date, counted from a fixed day long before
// any date a game can carry (so never 0 or near it).
Real dayNumber(int year, int month, int day);

// The key of a date text mm-dd-yyyy.
Real dateTextKey(const Text& date);

struct GameDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

// The date a game name field gives, or nullopt when its fields form none.
std::optional<GameDate> gameDate(const Text& nameField, int todayYear);

// The key of such a date: 0 for none, so that such a game is expired on every date.
Real dayKeyOf(const std::optional<GameDate>& date);

// The key of a game name field (month in characters 3-4, day 5-6, two-digit
// year 7-8, the year taken within 50 years of today's); 0 when the fields
// form no date, so that such a game is expired on every date.
Real gameDayKey(const Text& nameField, int todayYear);

// Step 6: today's key, from one reading of the date text.
void computeTodayKey(RunState& run);

}  // namespace quorin
