// DOS names: the normalisation of paths and names, and pattern matching.
// Shared by the file services, the host's DOS view and the command interpreter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/dos.h"

namespace quorin {

struct PathNormalisation {
  int error = 0;  // 0, or 64 "Bad file name", 68 "Device unavailable"
  std::string fullPath;
  bool pattern = false;  // a '*' or '?' in the last component
};

// The full path of a DOS path: drive, absolute directory and 8.3 names in
// upper case, at most 129 characters. '/' separates as '\' does and stays as written.
PathNormalisation normaliseDosPath(std::string_view path, dos::DosOperations& dos);

// The DOS form of one host name, or nullopt when the name has none.
std::optional<std::string> dosFormOfName(std::string_view hostName);

// The 11-character form of a DOS name (base padded to 8, extension to 3); in
// a pattern '*' fills the rest of its field with '?'.
std::string fcbForm(std::string_view dosName);

// Whether an 11-character name matches an 11-character pattern ('?' matches
// any character or the padding).
bool fcbMatches(std::string_view pattern, std::string_view name);

inline bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace quorin
