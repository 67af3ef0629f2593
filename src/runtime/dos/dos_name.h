// DOS names: the normalisation of paths and names, their 8+3 forms, and
// pattern matching. Shared by the file services, the host's DOS view and the
// command interpreter.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/dos/files.h"

namespace quorin {

// Why a path has no full path; the file services raise 64 and 68 for them.
enum class PathError : std::uint8_t { none, badName, deviceUnavailable };

struct PathNormalisation {
  PathError error = PathError::none;
  std::string fullPath;
  bool pattern = false;  // a '*' or '?' in the last component
};

// The full path of a DOS path: drive, absolute directory and 8.3 names in
// upper case, at most 129 characters. '/' separates as '\' does and stays as written.
PathNormalisation normaliseDosPath(std::string_view path, dos::Files& files);
// The same, written into an answer whose room is used again.
void normaliseDosPath(std::string_view path, dos::Files& files, PathNormalisation& result);

// Whether a host name is an 8.3 name of plain bytes already: its own DOS
// form, told without normalising it. Nearly every game's name is one, and a
// folder's listing asks for every name.
bool isPlainDosName(std::string_view name);

// The DOS form of one host name, or nullopt when the name has none (refused
// characters, two dots, a leading dot, or a blank at the start or the end of
// its base name or extension: such a blank would be taken for padding when
// the name comes back from a listing). A trailing dot is dropped: "NAME." is
// NAME.
std::optional<std::string> dosFormOfName(std::string_view hostName);

// Whether every blank of a DOS name stands inside its base name or its
// extension (none at the start or the end of either), so that a listing's
// padded name field reads back as the same name.
bool blanksInside(std::string_view name);

// Whether a host name reaches its DOS form only by being shortened (a base
// over eight or an extension over three characters): README.game is no
// README.GAM. Such a name can be opened by its DOS name, but no pattern
// lists it and nothing deletes it.
bool isShortenedForm(std::string_view hostName, std::string_view form);

// The 11-character form of a DOS name (base padded to 8, extension to 3); in
// a pattern '*' fills the rest of its field with '?'.
std::string fcbForm(std::string_view dosName);

// Puts the 12-character name field of a listing for a DOS name without
// wildcards at a place with room for it: base padded to 8, a blank,
// extension padded to 3.
void putNameField(char* out, std::string_view dosName);

// The DOS name that an 11-character form stands for: padding blanks dropped,
// a dot before the extension when there is one.
std::string dosNameOfFcb(std::string_view fcb);

// Whether an 11-character name matches an 11-character pattern ('?' matches
// any character or the padding).
bool fcbMatches(std::string_view pattern, std::string_view name);
// An 11-character pattern made ready to match DOS names without wildcards
// as fcbMatches matches their 11-character forms: the characters that are
// not '?' compared eight at a time.
class FcbPattern {
 public:
  explicit FcbPattern(std::string_view fcb);
  bool matches(std::string_view dosName) const;

 private:
  std::array<std::uint64_t, 2> wanted_{};
  std::array<std::uint64_t, 2> fixed_{};  // all ones where a character must match
};

inline bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// The high bit of each of the eight bytes of a word that is the byte,
// exactly (no borrow runs from one byte to the next).
inline std::uint64_t bytesEqualTo(std::uint64_t eight, char byte) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t lowBits = 0x7F7F7F7F7F7F7F7Fu;
  const std::uint64_t zeros = eight ^ (ones * static_cast<unsigned char>(byte));
  return ~(((zeros & lowBits) + lowBits) | zeros | lowBits);
}
// The same for the separators.
inline std::uint64_t separatorBytes(std::uint64_t eight) {
  return bytesEqualTo(eight, '\\') | bytesEqualTo(eight, '/');
}
// The eight bytes from a place, read as one number, the first the lowest.
inline std::uint64_t wordAt(const char* at) {
  std::uint64_t eight = 0;
  std::memcpy(&eight, at, sizeof eight);
  if constexpr (std::endian::native != std::endian::little) eight = __builtin_bswap64(eight);
  return eight;
}

// The first separator at or after the position, or npos; and the last one.
// Eight bytes at a time, the separator's place in them read off its mark
// (find_first_of with a set searches the set for every character, and these
// run over every path the program uses).
inline std::size_t findSeparator(std::string_view path, std::size_t from = 0) {
  std::size_t at = from;
  for (; at + 8 <= path.size(); at += 8) {
    if (const std::uint64_t marks = separatorBytes(wordAt(path.data() + at)); marks != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    }
  }
  for (; at < path.size(); ++at) {
    if (isSeparator(path[at])) return at;
  }
  return std::string_view::npos;
}
inline std::size_t findLastSeparator(std::string_view path) {
  std::size_t end = path.size();
  for (; end >= 8; end -= 8) {
    if (const std::uint64_t marks = separatorBytes(wordAt(path.data() + end - 8)); marks != 0) {
      return end - 8 + static_cast<std::size_t>(63 - std::countl_zero(marks)) / 8;
    }
  }
  for (std::size_t at = end; at > 0; --at) {
    if (isSeparator(path[at - 1])) return at - 1;
  }
  return std::string_view::npos;
}
inline bool holdsWildcard(std::string_view name) {
  for (const char c : name) {
    if (c == '*' || c == '?') return true;
  }
  return false;
}

inline char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string asciiUpper(std::string_view text);

// A path cut at its last separator: the directory part (without that
// separator) and the last component. Without a separator the whole path is
// the last component.
struct PathSplit {
  std::string_view directory;
  std::string_view last;
  bool hasSeparator = false;
};
PathSplit splitAtLastSeparator(std::string_view path);

}  // namespace quorin
