// readNumber: the number written at the beginning of a text.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/call_site.h"
#include "runtime/errors.h"
#include "runtime/text.h"

namespace quorin {
namespace {

constexpr std::size_t window = 255;        // characters looked at
constexpr std::size_t significant = 18;    // digits that make the value
constexpr long exponentLimit = 1'000'000;  // far past any double's range

bool isLeadingBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool isIgnored(char c) {
  return isLeadingBlank(c) || c == '\r';
}
bool isDigit(int c) {
  return c >= '0' && c <= '9';
}
bool isExponentLetter(int c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd';
}

// The mark after a number may make it a whole number of a given size.
struct Mark {
  bool anyDigit = false;
  bool wholeForm = false;  // no point and no exponent
  bool fitsInteger = false;
  bool fitsLong = false;
};

void checkTypeMark(int c, const Mark& mark) {
  if (c == '%' && !(mark.anyDigit && mark.wholeForm && mark.fitsInteger))
    raiseRunError(RunError::typeMismatch);
  if (c == '&' && !(mark.anyDigit && mark.wholeForm && mark.fitsLong))
    raiseRunError(RunError::typeMismatch);
}

// Reads a decimal number; blanks, tabs, line feeds and carriage returns inside
// it are ignored.
class DecimalReader {
 public:
  DecimalReader(std::string_view text, std::size_t from)
      : text_(text), at_(from), end_(std::min(text.size(), from + window)) {}

  double read() {
    bool negative = false;
    if (peek() == '+' || peek() == '-') negative = take() == '-';
    readMantissa();
    if (anyDigit_ && isExponentLetter(peek())) readExponent();
    const double value = anyDigit_ ? magnitude(negative) : 0.0;
    Mark mark;
    mark.anyDigit = anyDigit_;
    mark.wholeForm = !point_ && !exponentGiven_;
    mark.fitsInteger = value >= -32768.0 && value <= 32767.0;
    mark.fitsLong = value >= -2147483648.0 && value <= 2147483647.0;
    checkTypeMark(peek(), mark);
    return value;
  }

 private:
  int peek() {
    while (at_ < end_ && isIgnored(text_[at_])) ++at_;
    return at_ < end_ ? static_cast<unsigned char>(text_[at_]) : -1;
  }
  char take() { return text_[at_++]; }

  void readMantissa() {
    for (;;) {
      const int c = peek();
      if (c == '.' && !point_) {
        point_ = true;
        take();
      } else if (isDigit(c)) {
        addDigit(take());
      } else {
        return;
      }
    }
  }

  void addDigit(char d) {
    anyDigit_ = true;
    if (digits_.empty() && d == '0') {
      if (point_) --scale_;  // a leading zero after the point
    } else if (digits_.size() < significant) {
      digits_ += d;
      if (point_) --scale_;
    } else if (!point_) {
      ++scale_;  // beyond the 18th digit only the magnitude counts
    }
  }

  void readExponent() {
    take();
    exponentGiven_ = true;
    bool negative = false;
    if (peek() == '+' || peek() == '-') negative = take() == '-';
    while (isDigit(peek())) exponent_ = std::min(exponent_ * 10 + (take() - '0'), exponentLimit);
    if (negative) exponent_ = -exponent_;
  }

  double magnitude(bool negative) const {
    if (digits_.empty()) return negative ? -0.0 : 0.0;
    const std::string written = digits_ + "e" + std::to_string(scale_ + exponent_);
    // The C locale is never changed, so the conversion is locale-free and
    // correctly rounded; below the smallest double it gives the nearest value.
    const double value = std::strtod(written.c_str(), nullptr);
    if (std::isinf(value) || value >= DBL_MAX) raiseRunError(RunError::overflow);
    return negative ? -value : value;
  }

  std::string_view text_;
  std::size_t at_;
  std::size_t end_;
  std::string digits_;
  long scale_ = 0;
  long exponent_ = 0;
  bool anyDigit_ = false;
  bool point_ = false;
  bool exponentGiven_ = false;
};

int radixDigit(char c, unsigned base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// Reads a radix number: &H hexadecimal, &O or & octal. Nothing is ignored inside it.
double readRadix(std::string_view text, std::size_t at) {
  unsigned base = 8;
  if (at < text.size() && (text[at] == 'H' || text[at] == 'h'))
    base = 16, ++at;
  else if (at < text.size() && (text[at] == 'O' || text[at] == 'o'))
    ++at;
  const std::size_t end = std::min(text.size(), at + window);
  bool negative = false;
  if (at < end && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::uint32_t digits = 0;
  bool anyDigit = false;
  for (; at < end; ++at) {
    const int d = radixDigit(text[at], base);
    if (d < 0 || digits > (UINT32_MAX - static_cast<unsigned>(d)) / base) break;
    digits = digits * base + static_cast<unsigned>(d);
    anyDigit = true;
  }
  const int next = at < end ? static_cast<unsigned char>(text[at]) : -1;
  const std::uint32_t bits = negative ? 0u - digits : digits;
  const std::int64_t value = (bits >> 16) == 0 && next != '&'
                                 ? std::int64_t{static_cast<std::int16_t>(bits)}
                                 : std::int64_t{static_cast<std::int32_t>(bits)};
  Mark mark;
  mark.anyDigit = anyDigit;
  mark.wholeForm = true;
  mark.fitsInteger = value >= -32768 && value <= 32767;
  mark.fitsLong = digits <= (negative ? 0x80000000u : 0x7FFFFFFFu);
  checkTypeMark(next, mark);
  return static_cast<double>(value);
}

}  // namespace

double readNumber(const Text& text) {
  QUORIN_SERVICE_ENTRY;
  const std::string_view bytes = text.view();
  // A short run of digits alone, as a date field is: its value, at once.
  if (!bytes.empty() && bytes.size() <= 9 && std::all_of(bytes.begin(), bytes.end(), isDigit)) {
    long value = 0;
    for (const char c : bytes) value = value * 10 + (c - '0');
    return static_cast<double>(value);
  }
  std::size_t at = 0;
  while (at < bytes.size() && isLeadingBlank(bytes[at])) ++at;
  if (at < bytes.size() && bytes[at] == '&') return readRadix(bytes, at + 1);
  return DecimalReader(bytes, at).read();
}

}  // namespace quorin
