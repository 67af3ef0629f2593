// The programs that append to a file while a run reads it (a game server
// saving a game): whether one holds it open for writing, whether the file
// ends in the middle of a line, and the moments they are given. A line
// whose write crosses a page of the file is seen with half of it for as
// long as the write takes, so a run reads and carries over whole lines
// while a writer may still be at work.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <span>

namespace quorin::host {

// How long a run waits for the writers that still hold a file open (a
// writer that opens, appends and closes takes microseconds); one that holds
// it longer writes on alone.
constexpr int lateWritersWaitMs = 2000;
// Where the file system grants no lease to tell that no writer is left: one
// pause long enough for a writer caught in the middle of its line.
constexpr int writerGraceMs = 20;

inline void pauseMs(int milliseconds) {
  const timespec pause{0, milliseconds * 1'000'000L};
  ::nanosleep(&pause, nullptr);
}

// Whether some program holds the file open for writing, as a read lease
// tells (granted only while none does); unknown where the file system or
// the runner's rights grant no lease.
enum class Writers : std::uint8_t { none, some, unknown };
inline Writers writersOf(int fd) {
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return Writers::none;
  }
  return errno == EAGAIN ? Writers::some : Writers::unknown;
}

// Whether the file's last byte ends no line: neither a line feed nor the
// 1Ah a DOS editor ends its file with.
inline bool endsMidLine(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size == 0) return false;
  std::uint8_t last = 0;
  return ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n' && last != 0x1A;
}

// What is carried over from a file that writers append to: all of it, or,
// while one may be at work, its whole lines alone.
enum class Carry : std::uint8_t { all, wholeLines };

// The bytes up to the last line feed among them: what a writer may still be
// writing stays for a later look.
inline std::span<const std::uint8_t> wholeLinesOf(std::span<const std::uint8_t> bytes) {
  const auto last = std::find(bytes.rbegin(), bytes.rend(), std::uint8_t{'\n'});
  return bytes.first(static_cast<std::size_t>(bytes.rend() - last));
}

}  // namespace quorin::host
