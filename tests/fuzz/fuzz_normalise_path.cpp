// Path normalisation: a full path it gives is drive, root and 8.3 names in
// upper case, at most 129 characters, without "." or ".." or a refused
// character, marked as a pattern exactly when its last name holds a
// wildcard; and normalising it again gives it back unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "runtime/dos/dos_name.h"

namespace {

using quorin::PathError;

void requireFullPath(std::string_view full, bool pattern, std::string_view input) {
  using quorin::fuzz::require;
  require(full.size() <= 129, "at most 129 characters", input);
  // The drive is whatever stands before the colon, upper-cased; one that is no
  // drive fails where it is used.
  require(full.size() >= 3 && !(full[0] >= 'a' && full[0] <= 'z') && full[1] == ':' &&
              (full[2] == '\\' || full[2] == '/'),
          "a drive and the root first", input);
  std::string_view rest = full.substr(3);
  std::string_view last;  // after a trailing separator, the empty name
  for (bool more = !rest.empty(); more;) {
    const std::size_t end = std::min(rest.find_first_of("\\/"), rest.size());
    const std::string_view name = rest.substr(0, end);
    more = end < rest.size();
    rest.remove_prefix(std::min(end + 1, rest.size()));
    last = name;
    if (name.empty()) continue;  // a trailing separator
    require(name != "." && name != "..", "no . or .. component", input);
    const std::size_t dot = name.find('.');
    require(std::min(dot, name.size()) <= 8, "a base of at most 8", input);
    if (dot != std::string_view::npos) {
      require(name.size() - dot - 1 <= 3, "an extension of at most 3", input);
      require(name.find('.', dot + 1) == std::string_view::npos, "one dot at most", input);
      require(dot > 0, "no name that begins with a dot", input);
    }
    for (const char c : name) {
      require(!(c >= 'a' && c <= 'z'), "upper case", input);
      require(static_cast<unsigned char>(c) >= 0x20 &&
                  std::string_view("\"+,:;<=>[]|").find(c) == std::string_view::npos,
              "no refused character", input);
    }
  }
  require(pattern == (last.find_first_of("*?") != std::string_view::npos),
          "a pattern exactly when the last name holds a wildcard", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 300) return 0;
  quorin::host::HostDos& host = quorin::fuzz::boundHost();
  const std::string path(reinterpret_cast<const char*>(data), size);
  const quorin::PathNormalisation first = quorin::normaliseDosPath(path, host);
  if (first.error != PathError::none) return 0;
  requireFullPath(first.fullPath, first.pattern, path);
  const quorin::PathNormalisation again = quorin::normaliseDosPath(first.fullPath, host);
  quorin::fuzz::require(again.error == PathError::none && again.fullPath == first.fullPath &&
                            again.pattern == first.pattern,
                        "a full path normalises to itself", path);
  return 0;
}
