// readNumber: only 6 and 13 are ever raised, and the value obeys the rules
// that a plain reading of the text gives: blanks inside a decimal number
// count for nothing, letters count in either case, and a run of digits is
// its decimal value.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"

namespace {

using quorin::RaisedError;

struct Reading {
  std::optional<double> value;
  int error = 0;
  bool operator==(const Reading& other) const {
    if (error != other.error) return false;
    if (!value || !other.value) return value.has_value() == other.value.has_value();
    return *value == *other.value || (std::isnan(*value) && std::isnan(*other.value));
  }
};

Reading read(const std::string& text) {
  try {
    return {quorin::readNumber(quorin::Text(text)), 0};
  } catch (const RaisedError& error) {
    return {std::nullopt, quorin::fuzz::errorNumber(error)};
  }
}

std::string upper(std::string text) {
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 200) return 0;  // well inside the 255 characters that are looked at
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Reading reading = read(text);
  quorin::fuzz::require(reading.error == 0 || reading.error == 6 || reading.error == 13,
                        "readNumber raises only 6 or 13", text);
  quorin::fuzz::require(read(upper(text)) == reading, "letters count in either case", text);
  if (text.find('&') == std::string::npos) {
    for (std::size_t at = 0; at <= text.size(); at += 1 + at / 4) {
      std::string spaced = text;
      spaced.insert(at, 1, ' ');
      quorin::fuzz::require(read(spaced) == reading, "a blank counts for nothing", text);
    }
  }
  const bool digits =
      size > 0 && size <= 15 && text.find_first_not_of("0123456789") == std::string::npos;
  if (digits) {
    quorin::fuzz::require(reading.value && *reading.value == static_cast<double>(std::stoll(text)),
                          "digits give their decimal value", text);
  }
  return 0;
}
