/*
 * Takes exclusive flock locks on small files so that runs wait for one another, and keeps each
 * locked descriptor open in a list until release. One path derives the lock file's name from a
 * device and inode and opens it in a private folder, found on first need and then kept; the other
 * opens a named file in a folder the caller gives. Both end in the same polling loop, which
 * records the descriptor under a key on success and closes it on failure. The key is the held
 * thing's identity on the first path and the lock file's own on the second.
 */
#include "runtime/host/run_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace quorin::host {
namespace {

constexpr const char* sharedLockFolder = "/run/quorin";
constexpr int stepMs = 50;

// A folder that only the runner, or root, may write: its own user's or
// root's, and no group's or other user's to write.
bool onlyTheRunnerWrites(const struct stat& info) {
  return S_ISDIR(info.st_mode) && (info.st_uid == ::geteuid() || info.st_uid == 0) &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int openFolder(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd >= 0 && (::fstat(fd, &info) != 0 || !onlyTheRunnerWrites(info))) {
    ::close(fd);
    // Set after the close, which could overwrite errno; hold puts this value in its failure words.
    errno = EACCES;
    return -1;
  }
  return fd;
}

// The runtime folder the service manager made for the run (the first of
// RUNTIME_DIRECTORY, as RuntimeDirectory= sets it), else /run/quorin; root
// makes /run/quorin where it is missing. Taken only where it is the
// runner's own and no one else's to write.
int runtimeLockFolder() {
  const char* given = ::getenv("RUNTIME_DIRECTORY");
  std::string folder = given != nullptr && given[0] == '/' ? given : "";
  // Of "/run/a:/run/b" this keeps "/run/a"; without a colon the whole string stays.
  folder = folder.substr(0, folder.find(':'));
  if (folder.empty()) {
    folder = sharedLockFolder;
    if (::geteuid() == 0) ::mkdir(sharedLockFolder, 0700);
  }
  const int fd = openFolder(folder.c_str());
  struct stat info {};
  // Stricter than openFolder, which also accepts a folder of root's: an ordinary user could
  // usually make no lock file there.
  if (fd >= 0 && (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void pauseMs(int milliseconds) {
  // The nanosecond field must stay below one second, so this takes at most 999 ms; 50 gives
  // 50,000,000.
  const timespec pause{0, milliseconds * 1'000'000L};
  ::nanosleep(&pause, nullptr);
}

}  // namespace

RunLocks::RunLocks(std::string workingDirectory) : workingDirectory_(std::move(workingDirectory)) {}

RunLocks::~RunLocks() {
  releaseAll();
  if (folder_ >= 0) ::close(folder_);
}

// The lock files themselves stay: were one unlinked, a run waiting on the old inode and a run
// creating a new one could both hold "the" lock.
void RunLocks::releaseAll() {
  for (const auto& held : held_) ::close(held.second);
  held_.clear();
}

int RunLocks::fail(int error, std::string words) {
  failure_ = std::move(words) + " (" + std::strerror(error) + ")";
  return error;
}

// A failure is not remembered: folder_ stays negative and the next call searches again.
int RunLocks::folder() {
  if (folder_ >= 0) return folder_;
  folder_ = runtimeLockFolder();
  if (folder_ < 0) folder_ = openFolder(workingDirectory_.c_str());
  return folder_;
}

bool RunLocks::holds(std::pair<dev_t, ino_t> key) const {
  return std::any_of(held_.begin(), held_.end(),
                     [&key](const auto& held) { return held.first == key; });
}

int RunLocks::hold(dev_t device, ino_t inode, int waitMilliseconds) {
  const std::pair key{device, inode};
  if (holds(key)) return 0;
  const int where = folder();
  if (where < 0)
    return fail(errno, "cannot be locked: no folder of the runner's alone for the lock");
  char name[64];
  std::snprintf(name, sizeof name, ".quorin-%llx-%llx.lock",
                static_cast<unsigned long long>(device), static_cast<unsigned long long>(inode));
  const int fd = ::openat(where, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno, std::string("cannot be locked: its lock ") + name);
  return lockHeld(fd, key, name, waitMilliseconds);
}

int RunLocks::holdShared(int folder, const std::string& name, int waitMilliseconds, bool create) {
  const int fd =
      ::openat(folder, name.c_str(),
               O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0 && !create && errno == ENOENT) return 0;
  if (fd < 0) return fail(errno, "cannot be locked: its lock " + name);
  struct stat info {};
  // flock belongs to the open file, so a second descriptor would be refused by this process's own
  // lock and wait out its time for nothing.
  if (::fstat(fd, &info) == 0 && holds({info.st_dev, info.st_ino})) {
    ::close(fd);
    return 0;
  }
  return lockHeld(fd, {info.st_dev, info.st_ino}, name, waitMilliseconds);
}

int RunLocks::lockHeld(int fd, std::pair<dev_t, ino_t> key, const std::string& name,
                       int waitMilliseconds) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return fail(EACCES, "cannot be locked: its lock " + name + " is not the runner's");
  }
  // A wait of 120 tries at 0, 50, 100 and 150 ms, then gives up; a wait of 0 tries once.
  for (int waited = 0;; waited += stepMs) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int error = errno;
      ::close(fd);
      return fail(error, "cannot be locked");
    }
    if (waited >= waitMilliseconds) {
      ::close(fd);
      return EWOULDBLOCK;
    }
    pauseMs(stepMs);
  }
  held_.emplace_back(key, fd);
  return 0;
}

}  // namespace quorin::host
