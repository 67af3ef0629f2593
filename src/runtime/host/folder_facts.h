// What a listing shows of the entries of one folder, links followed: kind,
// permission, size and time. A large folder's listing is mostly these
// look-ups, each a system call of its own: from a thousand entries on,
// threads share them.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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
  int error = 0;  // the errno of a look-up that failed other than by the entry's going
};

inline EntryFacts factsOf(const struct stat& info) {
  return {true, info.st_mode, info.st_size, info.st_mtime};
}

// How many threads look at a listing's entries: one for each share of them
// (one alone below a share), as many as the CPUs the program may run on, at
// most eight.
inline std::size_t lookUpThreads(std::size_t count, std::size_t share) {
  constexpr std::size_t most = 8;
  if (count < share) return 1;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const std::size_t usable = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0
                                 ? static_cast<std::size_t>(CPU_COUNT(&cpus))
                                 : 1;
  return std::max<std::size_t>(1, std::min({most, usable, count / share + 1}));
}

// The facts of names 0 to count - 1 of the folder held open as directoryFd;
// nameAt(i) gives the host name of entry i. A large folder's are shared out
// among threads, each taking a stretch of the names.
template <typename NameAt>
std::vector<EntryFacts> factsOfNames(int directoryFd, std::size_t count, const NameAt& nameAt,
                                     std::size_t share = 1024) {
  std::vector<EntryFacts> facts(count);
  const auto lookAt = [&](std::size_t from, std::size_t to) noexcept {
    for (std::size_t i = from; i < to; ++i) {
      struct stat info;  // (filled by a look-up that succeeds, read only then)
      if (::fstatat(directoryFd, nameAt(i).c_str(), &info, 0) == 0) {
        facts[i] = factsOf(info);
      } else if (errno != ENOENT) {
        facts[i].error = errno;
      }
    }
  };
  const std::size_t ways = lookUpThreads(count, share);
  const auto start = [count, ways](std::size_t part) { return count * part / ways; };
  std::vector<std::thread> helpers;
  helpers.reserve(ways - 1);
  if (ways > 1) {
    // The helpers take no signal: they are the program's, handled where it runs.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      for (std::size_t part = 1; part < ways; ++part) {
        helpers.emplace_back(lookAt, start(part), start(part + 1));
      }
    } catch (const std::system_error&) {
      // Fewer threads: this one takes the stretches that none took.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  lookAt(0, start(1));
  lookAt(start(helpers.size() + 1), count);
  for (std::thread& helper : helpers) helper.join();
  return facts;
}

}  // namespace quorin::host
