#include "shell/dir_command.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/dos/dos_name.h"

namespace quorin::shell {
namespace {

// "00" to "99": the two digits of a number below 100 at twice its place.
constexpr std::array<char, 200> twoDigits = [] {
  std::array<char, 200> digits{};
  for (int i = 0; i < 100; ++i) {
    digits[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    digits[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

// The last two digits of a number that is not negative.
void putTwoDigits(char* at, int value) {
  std::memcpy(at, twoDigits.data() + 2 * (value % 100), 2);
}

// A number right-aligned in a field of the width at a place, blanks before
// it; a number wider than the field is put whole, and the place after it
// is returned.
char* putRight(char* at, std::uint64_t value, std::size_t width) {
  char digits[20];
  char* const end = digits + sizeof digits;
  char* first = end;
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // (A byte at a time: a field is a few bytes, too few for the library's calls.)
  for (std::size_t count = static_cast<std::size_t>(end - first); count < width; ++count) {
    *at++ = ' ';
  }
  while (first != end) *at++ = *first++;
  return at;
}

// The same at the end of a text (a field of at most 24).
void appendRight(std::string& out, std::uint64_t value, std::size_t width) {
  char room[44];
  out.append(room, static_cast<std::size_t>(putRight(room, value, width) - room));
}

// Name field, size or <DIR>, then the date and the time: mm-dd-yy hh:mm, a
// or p; made in room of its own (at most 12 + 20 + 16 characters).
std::string_view fileLine(std::array<char, 48>& room, const dos::DirectoryEntry& entry) {
  char* at = room.data();
  putNameField(at, entry.name);
  at += 12;
  if ((entry.attributes & dos::attribute::directory) != 0) {
    std::memcpy(at, " <DIR>    ", 10);
    at += 10;
  } else {
    at = putRight(at, entry.size, 10);
  }
  const int hour12 = entry.time.hour % 12 == 0 ? 12 : entry.time.hour % 12;
  char stamp[] = " mm-dd-yy hh:mmx";
  putTwoDigits(stamp + 1, entry.date.month);
  putTwoDigits(stamp + 4, entry.date.day);
  putTwoDigits(stamp + 7, entry.date.year % 100);
  putTwoDigits(stamp + 10, hour12);
  if (hour12 < 10) stamp[10] = ' ';
  putTwoDigits(stamp + 13, entry.time.minute);
  stamp[15] = entry.time.hour < 12 ? 'a' : 'p';
  std::memcpy(at, stamp, sizeof stamp - 1);
  at += sizeof stamp - 1;
  return {room.data(), static_cast<std::size_t>(at - room.data())};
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

int listDirectory(dos::Files& dos, const std::string& argument, const LineSink& line) {
  const PathNormalisation path = normaliseDosPath(argument.empty() ? "*.*" : argument, dos);
  line("");
  line(" Volume in drive C has no label");
  if (path.error != PathError::none) {
    line("Invalid path");
    return failure::pathNotFound;
  }
  const std::string pattern = patternFor(dos, path);
  line(" Directory of  " + directoryPart(pattern));
  line("");

  dos::SearchBuffer search;
  const dos::ErrorCode found = dos.findFirst(pattern, dos::attribute::directory, search);
  if (found == dos::ErrorCode::pathNotFound) {
    line("Path not found");
    return failure::pathNotFound;
  }
  // A folder that could not be read whole gives no listing at all: a part
  // of one would pass for the folder.
  if (found != dos::ErrorCode::ok && found != dos::ErrorCode::noMoreFiles) {
    line("Device I/O error");
    return failure::deviceIoError;
  }
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  if (found == dos::ErrorCode::ok) {
    std::array<char, 48> room;
    do {
      const dos::DirectoryEntry& entry = search.current();
      line(fileLine(room, entry));
      ++files;
      if ((entry.attributes & dos::attribute::directory) == 0) bytes += entry.size;
    } while (dos.findNext(search) == dos::ErrorCode::ok);
  }
  // When nothing matches there is no message line: the footer says 0 files.
  std::string text;
  appendRight(text, files, 9);
  text += " file(s) ";
  appendRight(text, bytes, 14);
  line(text + " bytes");
  text.clear();
  appendRight(text, dos.freeBytes(2), 24);
  line(text + " bytes free");
  return 0;
}

std::vector<std::string> listDirectory(dos::Files& dos, const std::string& argument) {
  std::vector<std::string> lines;
  listDirectory(dos, argument, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

}  // namespace quorin::shell
