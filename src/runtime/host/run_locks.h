// The locks that make runs take turns: a file of the runner's for each
// thing held (a folder, the log), mode 0600, named by that thing's device
// and inode, in a folder that only the runner (or root) may write:
// the runtime folder the service manager gave the run (RUNTIME_DIRECTORY)
// or /run/quorin, where it is the runner's, else the working folder. No other
// user can open such a file, so none can hold a run up by locking it; and
// the locks work wherever that folder is, whatever file system holds what
// they stand for.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace quorin::host {

class RunLocks {
 public:
  // workingDirectory: the folder the locks fall back to.
  explicit RunLocks(std::string workingDirectory);
  ~RunLocks();
  RunLocks(const RunLocks&) = delete;
  RunLocks& operator=(const RunLocks&) = delete;

  // Holds the thing of that device and inode for this process until it
  // ends (once: holding it again is a no-op), waiting for another run that
  // holds it for up to the time given. 0; EWOULDBLOCK when another run
  // held it all that time; else the errno of what failed (the lock folder,
  // the lock file, or a lock the file system refuses), for `failure`.
  int hold(dev_t device, ino_t inode, int waitMilliseconds);
  // Holds the lock file of that name in the folder, as every run on every
  // host that shares the folder holds it: a lock that a network file system
  // carries to the other hosts. Made (the runner's, mode 0600) where
  // `create`, else a missing one is nothing to hold (0). Answers as hold.
  int holdShared(int folder, const std::string& name, int waitMilliseconds, bool create);
  // The words for the last failure of hold other than EWOULDBLOCK.
  const std::string& failure() const { return failure_; }
  // Lets go of every lock, as the end of the process does.
  void releaseAll();

 private:
  int folder();
  int fail(int error, std::string words);
  // Locks the open lock file, waiting as hold does; the descriptor is kept
  // under the key, or closed.
  int lockHeld(int fd, std::pair<dev_t, ino_t> key, const std::string& name, int waitMilliseconds);
  bool holds(std::pair<dev_t, ino_t> key) const;

  std::string workingDirectory_;
  int folder_ = -1;
  std::vector<std::pair<std::pair<dev_t, ino_t>, int>> held_;
  std::string failure_;
};

}  // namespace quorin::host
