#include "runtime/host/replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <span>
#include <vector>

#include "runtime/host/host_names.h"
#include "runtime/host/host_rules.h"
#include "runtime/host/list_writers.h"
#include "runtime/host/trusted_walk.h"

namespace quorin::host {
namespace {

constexpr int nameAttempts = 16;
// A writer that looked the list's name up just before the exchange opens
// the old file this much later at most.
constexpr int inFlightOpenMs = 20;

// The names a replacement may stand under, one per attempt: the fixed name
// first, then names that nothing else can hold (a folder or a file of
// another program's planted at the fixed name takes no run's list hostage).
std::string candidateName(const std::string& fixed, int attempt) {
  if (attempt == 0) return fixed;
  static std::random_device random;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
  return fixed + suffix;
}

// Gives a file a name in the folder (made by `make`, which fails with
// EEXIST where a name is taken); the name, or empty with errno.
template <typename Make>
std::string nameInFolder(const std::string& fixed, const Make& make) {
  for (int attempt = 0; attempt < nameAttempts; ++attempt) {
    // (A file at the fixed name is never removed here: it may be the old
    // list of a run stopped after its exchange, which that run's record,
    // in any working folder, still needs.)
    const std::string name = candidateName(fixed, attempt);
    if (make(name)) return name;
    if (errno != EEXIST && errno != EISDIR && errno != EPERM) return {};
  }
  return {};
}

std::string fixedNameFor(const std::string& targetName) {
  return "." + targetName + ".quorin-new";
}

// An unnamed file in the folder, or where the file system has none (or
// refuses it), one under a name of its own; -1 with errno when neither.
int openInFolder(int folder, const std::string& targetName, std::string& name) {
  name.clear();
  const int unnamed = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) return unnamed;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  int fd = -1;
  name = nameInFolder(fixedNameFor(targetName), [folder, &fd](const std::string& candidate) {
    fd = ::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
    return fd >= 0;
  });
  return fd;
}

// The host path of a folder held open, for what is told of it.
std::string pathOfFolder(int folder) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink(descriptorPath(folder), error);
  return error ? std::string() : path.string();
}

bool sameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The regular file at a name of the folder, opened to read (never a link,
// never waiting for a FIFO's writer); -1 otherwise.
int openRegular(int folder, const std::string& name, struct stat& info) {
  const int fd =
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// The file open under the descriptor, opened again to append to it: the
// same inode, never its name looked up again. -1 with errno.
int reopenToAppend(int fd) {
  const std::string self = descriptorPath(fd);
  // (Never waiting: a lease another program holds on it is no wait.)
  return ::open(self.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// All the bytes of `from` from `at` on.
int readTail(int from, std::int64_t at, std::vector<std::uint8_t>& tail) {
  tail.clear();
  std::uint8_t block[65536];
  for (;;) {
    const ssize_t got = ::pread(from, block, sizeof block, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    tail.insert(tail.end(), block, block + got);
    at += got;
  }
}

// Writes the bytes to the end of `to` (opened to append) in one write, so
// that they stand together there whatever else is appended: 0 or an errno.
int appendWhole(int to, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(to, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return wrote < 0 ? errno : ENOSPC;
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return 0;
}

// Copies the bytes of `from` from `at` on to the end of `to`, moving `at`
// past them: 0 or an errno.
int copyFrom(int from, std::int64_t& at, int to, Carry carry = Carry::all) {
  std::vector<std::uint8_t> tail;
  if (const int error = readTail(from, at, tail); error != 0) return error;
  const std::span<const std::uint8_t> bytes = carry == Carry::all ? tail : wholeLinesOf(tail);
  if (const int error = appendWhole(to, bytes); error != 0) return error;
  at += static_cast<std::int64_t>(bytes.size());
  return 0;
}

}  // namespace

std::string replacementName(const std::string& target) {
  const std::filesystem::path path(target);
  return (path.parent_path() / fixedNameFor(path.filename().string())).string();
}

int beginsWith(int fd, const dos::ReadMark& mark) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (info.st_size < mark.fileLength) return Replacement::changedSinceRead;
  std::uint8_t block[65536];
  dos::ContentHash hash;
  for (std::int64_t at = 0; at < mark.dataLength;) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(sizeof block, mark.dataLength - at));
    const ssize_t got = ::pread(fd, block, wanted, at);
    if (got <= 0) return got < 0 ? errno : Replacement::changedSinceRead;
    hash.add(std::span(block, static_cast<std::size_t>(got)));
    at += got;
  }
  return hash.value() == mark.dataHash ? 0 : Replacement::changedSinceRead;
}

Replacement::Replacement(int folder, int fd, std::string target, std::string name)
    : folder_(folder),
      fd_(fd),
      target_(std::move(target)),
      targetName_(std::filesystem::path(target_).filename().string()),
      name_(std::move(name)) {}

std::optional<Replacement> Replacement::prepare(const std::string& hostPath,
                                                const std::optional<dos::ReadContent>& read,
                                                std::string& refusal) {
  return prepare(resolveTrusted(hostPath), read, refusal);
}

std::optional<Replacement> Replacement::prepare(const std::optional<TrustedEntry>& where,
                                                const std::optional<dos::ReadContent>& read,
                                                std::string& refusal) {
  // Reached once, by the trusted walk, and held: every step below is taken
  // relative to the folder found, so that a folder or a link swapped in on
  // the way later cannot lead the new content elsewhere.
  if (!where) return std::nullopt;
  const int folder = ::openat(where->folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int opened = errno;
  ::close(where->folder);
  if (folder < 0) {
    errno = opened;
    return std::nullopt;
  }
  const std::string& targetName = where->name;
  const std::string target = joinHostPath(pathOfFolder(folder), targetName);
  std::string name;
  const int fd = openInFolder(folder, targetName, name);
  if (fd < 0) {
    const int error = errno;
    ::close(folder);
    errno = error;
    return std::nullopt;
  }
  Replacement replacement(folder, fd, target, std::move(name));
  // The old file is opened by its name in the folder held: the new content
  // takes its permissions and owner, and its appended bytes.
  replacement.old_ =
      ::openat(folder, targetName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  struct stat info {};
  if (replacement.old_ >= 0 && ::fstat(replacement.old_, &info) == 0) {
    if (std::string refused = replacement.takeOver(info); !refused.empty()) {
      replacement.abandon();
      refusal = std::move(refused);
      errno = EPERM;
      return std::nullopt;
    }
  }
  if (read && replacement.old_ < 0) {
    const int error = errno;
    replacement.abandon();
    errno = error;
    return std::nullopt;
  }
  if (read) {
    replacement.read_ = read;
    replacement.carried_ = read->fileLength;
  } else {
    ::close(replacement.old_);
    replacement.old_ = -1;
  }
  return replacement;
}

namespace {

// What is said of a file that cannot be written or replaced as it is: the
// reason, then its owner, group and mode.
std::string ownedAs(std::string_view reason, const struct stat& file) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.st_mode & 07777));
  return std::string(reason) + ": its owner is " + userNamed(file.st_uid) + ", its group " +
         groupNamed(file.st_gid) + ", its mode " + mode;
}

}  // namespace

std::string Replacement::takeOver(const struct stat& old) {
  // A file its runner may not write is not written by a replacement either.
  const std::string self = descriptorPath(old_);
  if (::faccessat(AT_FDCWD, self.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
    return ownedAs("may not be written by the runner", old);
  }
  constexpr mode_t permissions = 0777;
  ::fchmod(fd_, old.st_mode & 07777);
  // (A group the runner is no member of may have come from the folder's
  // setgid bit already: what counts is what the new content holds.)
  [[maybe_unused]] const int owned = ::fchown(fd_, old.st_uid, old.st_gid);
  struct stat made {};
  if (::fstat(fd_, &made) != 0)
    return std::string("cannot be replaced (") + std::strerror(errno) + ")";
  if (made.st_uid == old.st_uid && made.st_gid == old.st_gid &&
      (made.st_mode & permissions) == (old.st_mode & permissions)) {
    return {};
  }
  return ownedAs(
      "cannot be replaced by a file that keeps its owner, group and mode (the runner "
      "may not give a file that owner and group)",
      old);
}

std::string Replacement::check(const std::optional<TrustedEntry>& where) {
  std::string refusal;
  std::optional<Replacement> trial = prepare(where, {}, refusal);
  if (!trial) {
    if (refusal.empty()) {
      refusal = std::string("cannot be replaced: its folder takes no new file (") +
                std::strerror(errno) + ")";
    }
    return refusal;
  }
  trial->abandon();
  return {};
}

int Replacement::carryOverAppended(Carry carry) {
  if (old_ < 0) return 0;
  struct stat info {};
  if (::fstat(old_, &info) != 0) return errno;
  // Shorter than it was read: changed, as the check after the exchange tells.
  if (info.st_size < carried_) return 0;
  return copyFrom(old_, carried_, fd_, carry);
}

int Replacement::carryOverLate(int& lineEndWaitLeftMs) {
  // A writer that looked the list's name up just before the exchange opens
  // the old file a moment later. Where writers are at work (the file grew
  // while the run worked on it, or one has it open now) they are given that
  // moment, so that each is among the writers the lease below waits for.
  // What they appended is carried over once they are done, in one write:
  // until then it stays in the old file, under the name it has now, for
  // the next run to carry over should this one be stopped.
  struct stat old {};
  bool paused = ::fstat(old_, &old) == 0 && old.st_size > read_->fileLength;
  if (paused) pauseMs(inFlightOpenMs);
  for (int waited = 0;; ++waited) {
    // A read lease is granted only while no one has the file open for
    // writing: then no writer is left to append to it.
    // (A writer that opens the file meanwhile breaks the lease, with a
    // SIGIO that the program ignores, and waits until it is let go: then it
    // appends, so it is waited for as the writers before it were.)
    if (::fcntl(old_, F_SETLEASE, F_RDLCK) == 0) {
      const int error = carryOverAppended(Carry::all);                  // no writer is in a line
      const bool writerWaiting = ::fcntl(old_, F_GETLEASE) == F_UNLCK;  // a break is pending
      ::fcntl(old_, F_SETLEASE, F_UNLCK);
      if (error != 0 || !writerWaiting || waited >= lateWritersWaitMs) return error;
      pauseMs(1);
      continue;
    }
    if (errno == EAGAIN && !paused) {
      pauseMs(inFlightOpenMs);  // one has it open: others may be on their way
      paused = true;
      continue;
    }
    if (errno != EAGAIN) {
      pauseMs(writerGraceMs);
      return carryOverAppended(Carry::all);
    }
    // A writer in its line is given what is left of the program's wait for
    // a line's end; one that holds it open longer writes on alone: what it
    // wrote goes over as it stands, a line it is in with no line end added,
    // so that what comes after it in the list completes it.
    if (waited >= lateWritersWaitMs && lineEndWaitLeftMs > 0 && endsMidLine(old_)) {
      --lineEndWaitLeftMs;
      pauseMs(1);
      continue;
    }
    if (waited >= lateWritersWaitMs) return carryOverAppended(Carry::all);
    pauseMs(1);
  }
}

int Replacement::linkNewContent() {
  if (!name_.empty()) return 0;
  const std::string self = descriptorPath(fd_);
  name_ = nameInFolder(fixedNameFor(targetName_), [this, &self](const std::string& name) {
    return ::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  });
  return name_.empty() ? errno : 0;
}

// The other program's file (open as `theirs`, -1 where it is no regular
// file) goes back to the target's name. What writers put into the new
// content meanwhile goes on at its end only where it is the very file that
// was read, of the same owner and one name (edited in place), through the
// descriptor taken before the put-back, never by its name (which anyone
// who may write the folder may swap again), and never waiting on it; into
// any other file nothing is written: the new content keeps those lines,
// under its name, for the caller to tell of.
int Replacement::putBack(std::int64_t ownLength, int theirs) {
  if (::renameat2(folder_, name_.c_str(), folder_, targetName_.c_str(), RENAME_EXCHANGE) != 0) {
    // The new content stays in place, and the other file under the new
    // content's name, for a person to see: neither is removed.
    const int error = errno;
    placed_ = true;
    name_.clear();
    if (theirs >= 0) ::close(theirs);
    return error;
  }
  struct stat own {};
  struct stat info {};
  struct stat read {};
  const bool appended = ::fstat(fd_, &own) == 0 && own.st_size > ownLength;
  // (The file read is the one the content read names: the old file opened
  // for the replacement may be another one already.)
  const bool asRead = theirs >= 0 && read_ && ::fstat(theirs, &info) == 0 &&
                      ::fstat(old_, &read) == 0 && info.st_dev == read_->file.device &&
                      info.st_ino == read_->file.inode && info.st_uid == read.st_uid &&
                      info.st_nlink == 1;
  int error = 0;
  if (appended && asRead) {
    const int appending = reopenToAppend(theirs);
    const int reading = ::open(descriptorPath(fd_).c_str(), O_RDONLY | O_CLOEXEC);
    error = appending < 0 || reading < 0 ? errno : copyFrom(reading, ownLength, appending);
    for (const int fd : {appending, reading}) {
      if (fd >= 0) ::close(fd);
    }
  }
  if (appended && (!asRead || error != 0)) keptLate_ = joinHostPath(pathOfFolder(folder_), name_);
  if (theirs >= 0) ::close(theirs);
  return changedSinceRead;
}

// The new content and the old file change places in one step: the old one
// comes back under the new content's name, where it can be told whether it
// is the file that was read, and what was appended to it up to the moment
// of the exchange, or after, can be carried over.
int Replacement::commitByExchange(int& lineEndWaitLeftMs) {
  struct stat own {};
  if (::fstat(fd_, &own) != 0) return errno;
  // Once in place the new content has writers of its own: what is carried
  // over from here on goes to its end as theirs does, never over it.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_APPEND) != 0) return errno;
  if (::renameat2(folder_, name_.c_str(), folder_, targetName_.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno == ENOENT) return changedSinceRead;  // removed by another program
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    // No exchange on this file system: the old file given a name of its
    // own beside it first, so that it stands there as after an exchange
    // (a run stopped from here on leaves it for the next to carry over),
    // then renamed over, as close to the check as can be.
    const std::string self = descriptorPath(old_);
    std::string oldName = nameInFolder(fixedNameFor(targetName_), [&](const std::string& n) {
      return ::linkat(AT_FDCWD, self.c_str(), folder_, n.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
    if (::renameat(folder_, name_.c_str(), folder_, targetName_.c_str()) != 0) {
      const int error = errno;
      if (!oldName.empty()) ::unlinkat(folder_, oldName.c_str(), 0);
      return error;
    }
    placed_ = true;
    name_.clear();
    const int carried = carryOverLate(lineEndWaitLeftMs);
    oldLeftBeside_ = std::move(oldName);
    return carried;
  }
  struct stat there {};
  struct stat read {};
  const bool same = ::fstatat(folder_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                    ::fstat(old_, &read) == 0 && sameFile(there, read);
  const dos::ReadMark mark{{}, read_->fileLength, read_->dataLength, read_->data.value()};
  const int begins = same ? beginsWith(old_, mark) : changedSinceRead;
  if (begins != 0) {
    struct stat theirs {};
    return putBack(own.st_size, openRegular(folder_, name_, theirs));
  }
  placed_ = true;
  // The old file keeps its name until the run's record of it is gone: a
  // run stopped before then leaves it for the next, which carries over what
  // its writers appended and tells by it that the exchange was made
  // (carryOverStopped).
  const int carried = carryOverLate(lineEndWaitLeftMs);
  oldLeftBeside_ = std::move(name_);
  name_.clear();
  return carried;
}

int Replacement::commit(int& lineEndWaitLeftMs) {
  // What was appended to the old file so far is in the new content before
  // the exchange: a program that reads the list just after it (and writes
  // it back whole) finds every line there. Whole lines: the rest of a line
  // a writer is in comes over after the exchange, with the line's start.
  int error = carryOverAppended(Carry::wholeLines);
  if (error == 0 && ::fsync(fd_) != 0) error = errno;
  const std::int64_t carriedWhenSynced = carried_;
  if (error == 0) error = linkNewContent();
  if (error == 0 && old_ >= 0) {
    error = commitByExchange(lineEndWaitLeftMs);
  } else if (error == 0) {
    error = ::renameat(folder_, name_.c_str(), folder_, targetName_.c_str()) == 0 ? 0 : errno;
    placed_ = error == 0;
  }
  if (!placed_) {
    abandon();
    return error;
  }
  name_.clear();  // it is the target's now
  // Synced again only when lines came late: the rest went to the disk above.
  if (carried_ != carriedWhenSynced && ::fsync(fd_) != 0 && error == 0) error = errno;
  if (::fsync(folder_) != 0 && error == 0) error = errno;
  struct stat old {};
  if (!oldLeftBeside_.empty() && ::fstat(old_, &old) == 0) {
    oldBeside_ = OldFileBeside{::fcntl(folder_, F_DUPFD_CLOEXEC, 0), std::move(oldLeftBeside_),
                               old.st_dev, old.st_ino};
  }
  closeAll();
  return error;
}

void removeOldFileBeside(const OldFileBeside& old) {
  struct stat there {};
  if (old.folder >= 0 &&
      ::fstatat(old.folder, old.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      there.st_dev == old.device && there.st_ino == old.inode) {
    ::unlinkat(old.folder, old.name.c_str(), 0);
  }
  if (old.folder >= 0) ::close(old.folder);
}

namespace {

// What of an old file's bytes past what was read a file put in its place
// does not hold yet: a stopped run carried some over before its exchange,
// as one run of bytes, and may have carried the rest after it, as another.
std::span<const std::uint8_t> notYetCarried(int placed, std::span<const std::uint8_t> tail) {
  std::vector<std::uint8_t> whole;
  if (readTail(placed, 0, whole) != 0) return {};  // not to be told: nothing is added twice
  const auto holds = [&whole](std::span<const std::uint8_t> bytes) {
    return std::search(whole.begin(), whole.end(), bytes.begin(), bytes.end()) != whole.end();
  };
  // The longest run of whole lines it holds from the start, then the rest.
  std::size_t carried = 0;
  for (std::size_t end = 0; end < tail.size();) {
    const auto feed = std::find(tail.begin() + static_cast<std::ptrdiff_t>(end), tail.end(), '\n');
    end = feed == tail.end() ? tail.size() : static_cast<std::size_t>(feed - tail.begin()) + 1;
    if (!holds(tail.first(end))) break;
    carried = end;
  }
  const std::span<const std::uint8_t> rest = tail.subspan(carried);
  return rest.empty() || holds(rest) ? std::span<const std::uint8_t>() : rest;
}

}  // namespace

namespace {

// The names in the folder that a replacement of the target may stand under.
std::vector<std::string> replacementNamesIn(int folder, const std::string& targetName) {
  std::vector<std::string> names;
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* const reading = listed < 0 ? nullptr : ::fdopendir(listed);
  if (reading == nullptr) {
    if (listed >= 0) ::close(listed);
    return names;
  }
  const std::string fixed = fixedNameFor(targetName);
  while (const dirent* entry = ::readdir(reading)) {
    const std::string_view name(entry->d_name);
    if (name == fixed ||
        (name.starts_with(fixed) && name.size() == fixed.size() + 9 && name[fixed.size()] == '.')) {
      names.emplace_back(name);
    }
  }
  ::closedir(reading);
  return names;
}

}  // namespace

bool oldFileStandsBeside(const std::optional<TrustedEntry>& where, const dos::ReadMark& old) {
  if (!where) return false;
  bool found = false;
  for (const std::string& name : replacementNamesIn(where->folder, where->name)) {
    struct stat info {};
    found |= ::fstatat(where->folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISREG(info.st_mode) && isMarkedFile(info, old.file);
  }
  ::close(where->folder);
  return found;
}

StoppedExchange carryOverStopped(const std::optional<TrustedEntry>& where, const dos::ReadMark& old,
                                 dos::FileId placed) {
  StoppedExchange found;
  if (!where) {
    found.error = errno;
    return found;
  }
  const int folder = where->folder;
  struct stat listInfo {};
  const int list = openRegular(folder, where->name, listInfo);
  const bool inPlace = list >= 0 && isMarkedFile(listInfo, placed);
  for (const std::string& name : replacementNamesIn(folder, where->name)) {
    struct stat info {};
    const int file = openRegular(folder, name, info);
    if (file < 0) continue;
    const bool isOld = isMarkedFile(info, old.file);
    const bool isPlaced = isMarkedFile(info, placed);
    if (isOld) found.made = true;
    if (isOld && inPlace && found.error == 0) {
      // That run's old list: what its writers appended and did not reach
      // the list goes over, then it is removed.
      std::vector<std::uint8_t> tail;
      found.error = readTail(file, old.fileLength, tail);
      const std::span<const std::uint8_t> rest =
          found.error == 0 ? notYetCarried(list, tail) : std::span<const std::uint8_t>();
      if (!rest.empty()) {
        // Reached for writing only through the file checked, never by its name.
        const int appending = reopenToAppend(list);
        found.error = appending < 0 ? errno : appendWhole(appending, rest);
        if (found.error == 0 && ::fsync(appending) != 0) found.error = errno;
        if (appending >= 0) ::close(appending);
      }
      if (found.error == 0 && ::unlinkat(folder, name.c_str(), 0) == 0) ::fsync(folder);
    } else if (isOld) {
      // Another program's list stands in its place since: what came late
      // cannot be told from what that one struck, so the old list is kept.
      found.kept = joinHostPath(pathOfFolder(folder), name);
    } else if (isPlaced && !inPlace) {
      ::unlinkat(folder, name.c_str(), 0);  // that run's new content, never put in place
    }
    ::close(file);
  }
  if (list >= 0) ::close(list);
  ::close(folder);
  return found;
}

void Replacement::closeAll() {
  if (fd_ >= 0) ::close(fd_);
  if (old_ >= 0) ::close(old_);
  if (folder_ >= 0) ::close(folder_);
  fd_ = old_ = folder_ = -1;
}

void Replacement::abandon() {
  if (!name_.empty() && keptLate_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
  name_.clear();
  closeAll();
}

}  // namespace quorin::host
