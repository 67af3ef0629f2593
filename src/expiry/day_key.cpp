#include "expiry/day_key.h"

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>

namespace quorin {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

bool isWhole(double value) {
  return value == static_cast<double>(static_cast<long>(value));
}

// The year that ends in the two digits and lies from 50 years before today's
// year to 49 years after it.
int fullYear(int twoDigits, int todayYear) {
  const int first = todayYear - 50;
  // (The first year's century, floored also before the year 0.)
  const int century = first - ((first % 100) + 100) % 100;
  const int year = century + twoDigits;
  return year < first ? year + 100 : year;
}

double fieldAt(const Text& text, Integer start, Integer length) {
  return readNumber(midText(text, start, length));
}

// Whether readNumber finds a digit at a field's start: after the blanks it
// skips, a digit, or a sign or a point before one; or a radix number, "&"
// (octal), "&O" or "&H" (hexadecimal) and a sign, before a digit of its
// base. "A1", "&8" and "&H" hold none and read as 0, which is no date ("1B"
// is 1, "&7" is 7).
bool beginsWithNumber(const Text& text) {
  const std::string_view bytes = text.view();
  const auto ignored = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const auto sign = [](char c) { return c == '+' || c == '-'; };
  std::size_t at = 0;
  while (at < bytes.size() && ignored(bytes[at])) ++at;
  if (at < bytes.size() && bytes[at] == '&') {
    ++at;
    bool hex = false;
    if (at < bytes.size() && (bytes[at] == 'H' || bytes[at] == 'h'))
      hex = true, ++at;
    else if (at < bytes.size() && (bytes[at] == 'O' || bytes[at] == 'o'))
      ++at;
    if (at < bytes.size() && sign(bytes[at])) ++at;
    if (at >= bytes.size()) return false;
    const char c = bytes[at];
    return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : c >= '0' && c <= '7';
  }
  if (at < bytes.size() && (sign(bytes[at]) || bytes[at] == '.')) {
    ++at;
    while (at < bytes.size() && ignored(bytes[at])) ++at;
  }
  return at < bytes.size() && isDigit(bytes[at]);
}

// A game's date field: read as every field is (so that a "%" or "&" field
// still raises 13), but one that does not begin with a number (empty,
// blanks, "A1") is no number of a date at all. Two digits, as nearly every
// field is, are their value.
std::optional<double> gameField(const Text& nameField, Integer start) {
  const std::string_view name = nameField.view();
  const auto at = static_cast<std::size_t>(start - 1);
  if (at + 2 <= name.size() && isDigit(name[at]) && isDigit(name[at + 1])) {
    return (name[at] - '0') * 10 + (name[at + 1] - '0');
  }
  const Text field = midText(nameField, start, 2);
  const double value = readNumber(field);
  if (!beginsWithNumber(field)) return std::nullopt;
  return value;
}

}  // namespace

Real dayNumber(int year, int month, int day) {
  // Days from 1 March of year 0 in the proleptic Gregorian calendar.
  const int y = month <= 2 ? year - 1 : year;
  const int era = y / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<Real>(era * 146097 + dayOfEra);
}

Real dateTextKey(const Text& date) {
  const double month = fieldAt(date, 1, 2);
  const double day = fieldAt(date, 4, 2);
  const double year = fieldAt(date, 7, 4);
  return dayNumber(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
}

namespace {

// The date of a field whose month, day and year are each two digits, as
// nearly every game's are: the same checks on whole numbers.
std::optional<GameDate> dateOfDigits(std::string_view name, int todayYear) {
  const auto twoDigits = [name](std::size_t at) {
    return (name[at] - '0') * 10 + (name[at + 1] - '0');
  };
  const int month = twoDigits(2);
  const int day = twoDigits(4);
  const int year = fullYear(twoDigits(6), todayYear);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  return GameDate{year, month, day};
}

// Whether the six bytes after the first two of a field of eight or more are
// all digits: read as one number, each byte 30h to 39h.
bool holdsDateDigits(std::string_view name) {
  std::uint64_t eight = 0;
  std::memcpy(&eight, name.data(), sizeof eight);
  if constexpr (std::endian::native != std::endian::little) eight = __builtin_bswap64(eight);
  constexpr std::uint64_t lastSix = 0xFFFF'FFFF'FFFF'0000u;  // the first byte read is the lowest
  constexpr std::uint64_t threes = 0x3030'3030'3030'3030u & lastSix;
  constexpr std::uint64_t highNibbles = 0xF0F0'F0F0'F0F0'F0F0u & lastSix;
  constexpr std::uint64_t sixes = 0x0606'0606'0606'0606u & lastSix;
  // The high half of each byte is 3, and stays 3 with 6 added: no carry
  // runs from one byte to the next while the high halves are 3.
  return (eight & highNibbles) == threes && ((eight + sixes) & highNibbles) == threes;
}

}  // namespace

std::optional<GameDate> gameDate(const Text& nameField, int todayYear) {
  if (const std::string_view name = nameField.view(); name.size() >= 8 && holdsDateDigits(name)) {
    return dateOfDigits(name, todayYear);
  }
  const std::optional<double> dayField = gameField(nameField, 5);
  const std::optional<double> monthField = gameField(nameField, 3);
  const std::optional<double> yearField = gameField(nameField, 7);
  if (!dayField || !monthField || !yearField) return std::nullopt;
  const double day = *dayField;
  const double month = *monthField;
  const double year = *yearField;
  if (!isWhole(day) || !isWhole(month) || !isWhole(year)) return std::nullopt;
  if (month < 1 || month > 12 || year < 0 || year > 99) return std::nullopt;
  const int fullYearOfGame = fullYear(static_cast<int>(year), todayYear);
  if (day < 1 || day > daysInMonth(fullYearOfGame, static_cast<int>(month))) return std::nullopt;
  return GameDate{fullYearOfGame, static_cast<int>(month), static_cast<int>(day)};
}

Real dayKeyOf(const std::optional<GameDate>& date) {
  return date ? dayNumber(date->year, date->month, date->day) : 0;
}

Real gameDayKey(const Text& nameField, int todayYear) {
  return dayKeyOf(gameDate(nameField, todayYear));
}

void computeTodayKey(RunState& run) {
  const Text date = dateText();
  run.todayYear = static_cast<int>(fieldAt(date, 7, 4));
  run.todayKey = dateTextKey(date);
}

}  // namespace quorin
