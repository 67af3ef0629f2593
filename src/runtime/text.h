// Text, number and clock services.
//
// A text is 0 to 32767 bytes of any value, positions count from 1, and every
// text variable owns its own copy. All texts share one text storage of fixed
// size; a new text that does not fit raises 14 "Out of string space".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorin {

// The program's two number types, kept apart from int and double on purpose:
// Integer is 16 bits (positions, lengths and file numbers wrap and overflow
// as the specified tables and counters expect) and Real is single precision
// (the counters, indexes and day keys of the logic round as specified).
// Numbers read from texts are plain doubles.
using Integer = std::int16_t;
using Real = float;

enum class Ordering : std::int8_t { less = -1, equal = 0, greater = 1 };

inline constexpr std::size_t maxTextLength = 32767;

class Text {
 public:
  Text() noexcept = default;
  Text(std::string_view bytes);  // NOLINT(google-explicit-constructor): literals read as texts
  Text(const char* bytes) : Text(std::string_view(bytes)) {}         // NOLINT
  Text(const std::string& bytes) : Text(std::string_view(bytes)) {}  // NOLINT
  // Takes over a string made for the text (no copy of its bytes).
  Text(std::string&& bytes);  // NOLINT
  Text(const Text& other);
  Text(Text&& other) noexcept;
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text();
  // Takes the bytes in place of its own, in the room it already has.
  void assign(std::string_view bytes);
  // The same for the bytes of two parts, one after the other (neither of
  // them the text's own bytes).
  void assign(std::string_view first, std::string_view second);

  std::string_view view() const noexcept { return bytes_; }
  // The bytes as the string that holds them, for an operation that takes one.
  const std::string& str() const noexcept { return bytes_; }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }

 private:
  friend void setMidText(Text& target, Integer start, Integer length, const Text& replacement);
  std::string bytes_;
};

// The text storage. Its size is fixed for a run; tests choose a small one.
inline constexpr std::size_t defaultTextStorageSize = std::size_t{64} << 20;
void setTextStorageSize(std::size_t bytes);
std::size_t textStorageInUse();

// Room in the text storage for bytes held outside a text (a table that keeps
// its lines in one buffer): claimed as a text of that size claims it, and
// given back by its holder when it lets the bytes go.
void claimTextRoom(std::size_t bytes);
void releaseTextRoom(std::size_t bytes) noexcept;

Text dateText();
Text timeText();
// The time and the date, a blank between, both from one reading of the
// clock; the view holds until the next call.
std::string_view clockStamp();
Text midText(const Text& text, Integer start, Integer length);
void setMidText(Text& target, Integer start, Integer length, const Text& replacement);
Integer findText(const Text& searched, const Text& sought);
double readNumber(const Text& text);
Text joinText(const Text& left, const Text& right);
// The same, written into a text's own room (a loop that joins thousands).
void joinTextInto(const Text& left, const Text& right, Text& target);
void assignText(const Text& source, Text& target);
Ordering compareText(const Text& a, const Text& b);
Real intToReal(Integer value);
Integer realToInt(Real value);
Ordering compareReals(Real a, Real b);

// Start-up routine of the text services.
void startText();

}  // namespace quorin
