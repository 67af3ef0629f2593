#include "shell/dir_command.h"

#include <algorithm>
#include <cstdio>

#include "runtime/dos/dos_name.h"

namespace quorin::shell {
namespace {

std::string fileLine(const dos::DirectoryEntry& entry) {
  char size[16];
  if ((entry.attributes & dos::attribute::directory) != 0) {
    std::snprintf(size, sizeof size, " %-9s", "<DIR>");
  } else {
    std::snprintf(size, sizeof size, "%10llu", static_cast<unsigned long long>(entry.size));
  }
  const int hour12 = entry.time.hour % 12 == 0 ? 12 : entry.time.hour % 12;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, " %02d-%02d-%02d %2d:%02d%c", entry.date.month, entry.date.day,
                entry.date.year % 100, hour12, entry.time.minute, entry.time.hour < 12 ? 'a' : 'p');
  return nameField(entry.name) + size + stamp;
}

// The directory a pattern looks in, as DOS writes it: '\\' between the
// components, and the root with its separator (C:\\).
std::string directoryPart(const std::string& fullPattern) {
  const std::string_view directory = splitAtLastSeparator(fullPattern).directory;
  std::string shown = directory.size() <= 2 ? fullPattern.substr(0, 3) : std::string(directory);
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

// A path that names a directory lists everything in it.
std::string patternFor(dos::Files& dos, const PathNormalisation& path) {
  const std::string& full = path.fullPath;
  if (isSeparator(full.back())) return full + "*.*";
  dos::SearchBuffer search;
  if (!path.pattern &&
      dos.findFirst(full, dos::attribute::directory, search) == dos::ErrorCode::ok &&
      (search.current().attributes & dos::attribute::directory) != 0) {
    return full + "\\*.*";
  }
  return full;
}

}  // namespace

std::vector<std::string> listDirectory(dos::Files& dos, const std::string& argument) {
  const PathNormalisation path = normaliseDosPath(argument.empty() ? "*.*" : argument, dos);
  std::vector<std::string> lines{"", " Volume in drive C has no label"};
  if (path.error != PathError::none) {
    lines.emplace_back("Invalid path");
    return lines;
  }
  const std::string pattern = patternFor(dos, path);
  lines.push_back(" Directory of  " + directoryPart(pattern));
  lines.emplace_back("");

  dos::SearchBuffer search;
  const dos::ErrorCode found = dos.findFirst(pattern, dos::attribute::directory, search);
  if (found == dos::ErrorCode::pathNotFound) {
    lines.emplace_back("Path not found");
    return lines;
  }
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  if (found == dos::ErrorCode::ok) {
    do {
      const dos::DirectoryEntry& entry = search.current();
      lines.push_back(fileLine(entry));
      ++files;
      if ((entry.attributes & dos::attribute::directory) == 0) bytes += entry.size;
    } while (dos.findNext(search) == dos::ErrorCode::ok);
  }
  // When nothing matches there is no message line: the footer says 0 files.
  char footer[80];
  std::snprintf(footer, sizeof footer, "%9llu file(s) %14llu bytes",
                static_cast<unsigned long long>(files), static_cast<unsigned long long>(bytes));
  lines.emplace_back(footer);
  std::snprintf(footer, sizeof footer, "%24llu bytes free",
                static_cast<unsigned long long>(dos.freeBytes(2)));
  lines.emplace_back(footer);
  return lines;
}

}  // namespace quorin::shell
