// What a listing shows of the entries of one folder, links followed: kind,
// permission, size and time. A large folder's listing is mostly these
// look-ups, each a system call of its own: from a few thousand entries on,
// a second thread takes half of them.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace quorin::host {

struct EntryFacts {
  bool seen = false;  // false: the entry could not be looked at (gone since)
  mode_t mode = 0;
  off_t size = 0;
  std::time_t modified = 0;
};

inline EntryFacts factsOf(const struct stat& info) {
  return {true, info.st_mode, info.st_size, info.st_mtime};
}

// The facts of names 0 to count - 1 of the folder held open as directoryFd;
// nameAt(i) gives the host name of entry i.
template <typename NameAt>
std::vector<EntryFacts> factsOfNames(int directoryFd, std::size_t count, const NameAt& nameAt) {
  std::vector<EntryFacts> facts(count);
  const auto lookAt = [&](std::size_t from, std::size_t to) noexcept {
    for (std::size_t i = from; i < to; ++i) {
      struct stat info {};
      if (::fstatat(directoryFd, nameAt(i).c_str(), &info, 0) == 0) facts[i] = factsOf(info);
    }
  };
  constexpr std::size_t sharedFrom = 4096;
  if (count >= sharedFrom) {
    // The helper takes no signal: they are the program's, handled where it runs.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      std::thread helper(lookAt, count / 2, count);
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      lookAt(0, count / 2);
      helper.join();
      return facts;
    } catch (const std::system_error&) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);  // no thread: all on this one
    }
  }
  lookAt(0, count);
  return facts;
}

}  // namespace quorin::host
