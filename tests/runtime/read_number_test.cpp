/*
 * Checks how text is turned into a number: which characters end it, which are skipped, and which
 * texts raise an error. Each table row goes through one helper, which compares either the value or
 * the number of the error raised. Expected errors travel in the value field as NaN or infinity, so
 * rows stay two fields wide.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/errors.h"
#include "runtime/text.h"

namespace quorin {
namespace {

struct Case {
  std::string_view text;
  double value;  // NaN: error 13 expected; infinity: error 6 expected
};

constexpr double typeMismatch = NAN;
constexpr double overflow = INFINITY;

// NaN equals nothing, itself included, so the markers are tested with isnan and isinf. A value
// returned where an error was due fails, and so does an error where a value was due, since 0 is
// then expected.
void check(const Case& c) {
  try {
    const double value = readNumber(c.text);
    EXPECT_FALSE(std::isnan(c.value) || std::isinf(c.value)) << "'" << c.text << "' gave " << value;
    EXPECT_EQ(value, c.value) << "'" << c.text << "'";
  } catch (const RaisedError& error) {
    const int expected = std::isnan(c.value) ? 13 : std::isinf(c.value) ? 6 : 0;
    EXPECT_EQ(error.number ? static_cast<int>(*error.number) : 0, expected) << "'" << c.text << "'";
  }
}

// A type sign after a number is accepted, but one with no digits before it is a mismatch: \"1%\"
// is 1, \"-%\" raises 13. Letters without digits merely give 0.
TEST(ReadNumber, TwoCharacterFields) {
  const Case cases[] = {
      {"01", 1},
      {" 1", 1},
      {"1 ", 1},
      {"A1", 0},
      {"1A", 1},
      {"  ", 0},
      {"", 0},
      {"1.", 1},
      {".5", 0.5},
      {"-1", -1},
      {"1-", 1},
      {"1E", 1},
      {"1e", 1},
      {"1D", 1},
      {"E1", 0},
      {"99", 99},
      {"&7", 7},
      {"&8", 0},
      {"&H", 0},
      {"&O", 0},
      {"1%", 1},
      {"1&", 1},
      {"1!", 1},
      {"1#", 1},
      {"%1", typeMismatch},
      {".%", typeMismatch},
      {"-%", typeMismatch},
      {"&%", typeMismatch},
      {"&&", typeMismatch},
  };
  for (const Case& c : cases) check(c);
}

// Hexadecimal texts up to four digits wrap as 16-bit values, so &HFFFF is -1, unless a closing &
// asks for the wider type and gives 65535. Too large an exponent is an error, too small a one
// gives 0.
TEST(ReadNumber, LongerTexts) {
  const Case cases[] = {
      {"1 2", 12},
      {"- 5", -5},
      {"1.5E2", 150},
      {"1E400", overflow},
      {"1,000", 1},
      {"&HFF", 255},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H10000", 65536},
      {"&HFFFF&", 65535},
      {"&hff", 255},
      {"&o17", 15},
      {"&17", 15},
      {"&H-1", -1},
      {"&HFFFF%", -1},
      {"&H10000%", typeMismatch},
      {"\t\n 42", 42},
      {"\r42", 42},
      {"4\r\n2", 42},
      {"1.2.3", 1.2},
      {"+.25e+1", 2.5},
      {"2.5d-1", 0.25},
      {"1E-400", 0},
      {"4.9E-324", 4.9E-324},
      {"1.5%", typeMismatch},
      {"1E2&", typeMismatch},
      {"40000%", typeMismatch},
      {"32767%", 32767},
      {"3000000000&", typeMismatch},
      {"123456789012345678999", 123456789012345678000.0},
      {"0.000000000000000000001234", 1.234e-21},
      {"-1.7E308", -1.7E308},
  };
  for (const Case& c : cases) check(c);
}

TEST(ReadNumber, LooksAtNoMoreThan255Characters) {
  const std::string within = "1" + std::string(253, ' ') + "2";  // 255 characters
  EXPECT_EQ(readNumber(within), 12);
  // Now 256 characters long, so the 2 falls outside the window and only the 1 counts.
  const std::string beyond = "1" + std::string(254, ' ') + "2";
  EXPECT_EQ(readNumber(beyond), 1);
  // Leading blanks are skipped before the window is counted.
  EXPECT_EQ(readNumber(std::string(400, ' ') + "7"), 7);
}

}  // namespace
}  // namespace quorin
