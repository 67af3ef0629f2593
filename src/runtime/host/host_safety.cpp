// The Safety role over POSIX: the rules that keep a run safe. Files made
// private and whole, the replacement and its checks, the locks and the held
// folders, the checks of who owns what, and the deletion of one game.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "runtime/dos/dos_name.h"
#include "runtime/host/host_answers.h"
#include "runtime/host/host_dos.h"
#include "runtime/host/host_rules.h"
#include "runtime/host/list_writers.h"
#include "runtime/host/trusted_walk.h"

namespace quorin::host {

std::string HostDos::refusal() {
  return refusal_;
}

std::string HostDos::hostPathOf(const std::string& fullPath) {
  const Resolved where = view_.resolve(fullPath, true);
  return where.code == dos::ErrorCode::ok ? where.hostPath() : std::string();
}

namespace {

// Writes all the bytes at the file's start: 0 or an errno.
int writeWhole(int fd, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t put =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

}  // namespace

// No room on the disk for a file's entry or its bytes: a refusal with the
// extended error that says so; any other failure as the table maps it.
dos::ErrorCode HostDos::noRoomOr(int error) {
  if (!isShortWrite(error)) return fail(error);
  refusal_ = "has no room on the disk (" + std::string(std::strerror(error)) + ")";
  extendedError_ = dos::extended::noDirectoryEntry;
  return dos::ErrorCode::accessDenied;
}

dos::ErrorCode HostDos::createPrivate(const std::string& fullPath, std::string_view content) {
  refusal_.clear();
  const Resolved where = view_.resolve(fullPath, true);
  if (where.code != dos::ErrorCode::ok) return where.code;
  // Made unnamed and written, then linked in under its name: no moment
  // shows the name with less than the whole content.
  const int fd =
      ::openat(where.directoryFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    // A file system without unnamed files: made under its name, then written.
    const dos::Result<dos::Handle> made =
        createWithMode(fullPath, dos::FinalLink::refuse, dos::Existing::none, S_IRUSR | S_IWUSR);
    if (!made.ok()) return made.code;
    const int error = writeWhole(handleOf(made.value)->fd, content);
    close(made.value);
    if (error == 0) return dos::ErrorCode::ok;
    ::unlinkat(where.directoryFd, where.name.c_str(), 0);
    view_.noteRemoved(where.directory, where.name);
    return noRoomOr(error);
  }
  int error = writeWhole(fd, content);
  const std::string self = descriptorPath(fd);
  if (error == 0 && ::linkat(AT_FDCWD, self.c_str(), where.directoryFd, where.name.c_str(),
                             AT_SYMLINK_FOLLOW) != 0) {
    error = errno;
  }
  ::close(fd);
  if (error == EEXIST) return dos::ErrorCode::fileExists;
  if (error != 0) return noRoomOr(error);
  view_.noteAdded(where.directory, where.name);
  return dos::ErrorCode::ok;
}

std::optional<dos::FileId> HostDos::identify(dos::Handle handle) {
  OpenHandle* entry = handleOf(handle);
  struct stat info {};
  if (entry == nullptr || ::fstat(entry->fd, &info) != 0) return std::nullopt;
  return dos::FileId{static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino)};
}

dos::ErrorCode HostDos::keepOwnersToWrite(dos::Handle handle) {
  OpenHandle* entry = handleOf(handle);
  struct stat info {};
  if (entry == nullptr) return dos::ErrorCode::invalidHandle;
  if (::fstat(entry->fd, &info) != 0) return fail(errno);
  const mode_t mode = info.st_mode & 07777 & ~(S_IWGRP | S_IWOTH);
  if ((info.st_mode & 07777) == mode) return dos::ErrorCode::ok;
  return ::fchmod(entry->fd, mode) == 0 ? dos::ErrorCode::ok : fail(errno);
}

dos::Result<std::int64_t> HostDos::makeDurable(dos::Handle handle) {
  refusal_.clear();
  const OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return {dos::ErrorCode::invalidHandle, 0};
  struct stat info {};
  if (::fsync(entry->fd) != 0 || ::fstat(entry->fd, &info) != 0) return {noRoomOr(errno), 0};
  return {dos::ErrorCode::ok, static_cast<std::int64_t>(info.st_size)};
}

dos::ErrorCode HostDos::makeFolderDurable(const std::string& fullPath) {
  refusal_.clear();
  const Resolved where = view_.resolve(fullPath, true);
  if (where.code != dos::ErrorCode::ok) return where.code;
  // The folder as the view holds it, opened to be synced: never its path again.
  const int folder = ::openat(where.directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return fail(errno);
  const int error = ::fsync(folder) == 0 ? 0 : errno;
  ::close(folder);
  return error == 0 ? dos::ErrorCode::ok : noRoomOr(error);
}

bool HostDos::awaitLineEnd(dos::Handle handle) {
  const OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return false;
  for (; endsMidLine(entry->fd); --lineEndWaitLeftMs_) {
    const Writers writers = writersOf(entry->fd);
    if (writers == Writers::none) return false;  // a last line without its end
    if (writers == Writers::unknown) {
      pauseMs(writerGraceMs);
      return false;
    }
    if (lineEndWaitLeftMs_ <= 0) return true;  // the writer is in its line still
    pauseMs(1);
  }
  return false;
}

dos::ErrorCode HostDos::replaceOnClose(dos::Handle handle,
                                       const std::optional<dos::ReadContent>& read) {
  OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return dos::ErrorCode::invalidHandle;
  // Only a regular file is replaced: a device is never renamed over.
  struct stat info {};
  if (::fstat(entry->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return refuse("is not a regular file");
  }
  // Opened to read only, the file's own refusals of a write are made here.
  if (isReadOnly(info)) return refuse("is read-only");
  if (isHardLink(info)) return refuse(hardLinkWords(info));
  std::string refused;
  std::optional<Replacement> replacement;
  if (entry->place) {
    // Made where the file was found, in the folder held since.
    replacement = Replacement::prepare(entry->place, read, refused);
    entry->place.reset();  // its folder taken over
  } else {
    if (!reachedThroughOwnLinks(entry->hostPath)) return refuse(std::string(foreignLink));
    replacement = Replacement::prepare(entry->hostPath, read, refused);
  }
  if (!replacement) return refused.empty() ? dos::ErrorCode::accessDenied : refuse(refused);
  ::close(entry->fd);
  entry->fd = replacement->fd();
  entry->replacement = std::move(replacement);
  return dos::ErrorCode::ok;
}

void HostDos::discard(dos::Handle handle) {
  OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return;
  if (entry->replacement) {
    entry->replacement->abandon();
  } else {
    ::close(entry->fd);
  }
  letGoOfPlace(*entry);
  *entry = OpenHandle{};
}

HostDos::StoppedReplacement HostDos::carryOverStopped(const std::string& fullPath,
                                                      const dos::ReadMark& old,
                                                      dos::FileId placed) {
  refusal_.clear();
  // A list gone since has nothing to carry over into.
  const Resolved where = view_.resolve(fullPath, false);
  if (where.code == dos::ErrorCode::fileNotFound || where.code == dos::ErrorCode::pathNotFound) {
    return {};
  }
  if (where.code != dos::ErrorCode::ok) return {where.code, false, {}};
  const StoppedExchange found = host::carryOverStopped(trustedEntryOf(where), old, placed);
  return {found.error == 0 ? dos::ErrorCode::ok : fail(found.error), found.made, found.kept};
}

bool HostDos::replacedBeside(const std::string& fullPath, const dos::ReadMark& old) {
  refusal_.clear();
  const Resolved where = view_.resolve(fullPath, false);
  return where.code == dos::ErrorCode::ok && oldFileStandsBeside(trustedEntryOf(where), old);
}

dos::ErrorCode HostDos::checkReplaceable(const std::string& fullPath) {
  refusal_.clear();
  const Resolved where = view_.resolve(fullPath, false);
  if (where.code != dos::ErrorCode::ok) return where.code;
  std::optional<TrustedEntry> place = trustedEntryOf(where);
  if (!place) return errno == EACCES ? refuse(std::string(foreignLink)) : fail(errno);
  // A read-only file is never written, so it cannot be replaced either.
  struct stat info {};
  if (::fstatat(place->folder, place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    const char* refused = isReadOnly(info)         ? "is read-only"
                          : !S_ISREG(info.st_mode) ? "is not a regular file"
                                                   : nullptr;
    if (refused != nullptr) {
      ::close(place->folder);
      return refuse(refused);
    }
  }
  if (std::string refused = Replacement::check(place); !refused.empty()) {
    return refuse(std::move(refused));
  }
  return dos::ErrorCode::ok;
}

dos::ErrorCode HostDos::checkBeginsAsRead(const std::string& fullPath, const dos::ReadMark& mark) {
  refusal_.clear();
  const Resolved where = view_.resolve(fullPath, false);
  if (where.code != dos::ErrorCode::ok) return where.code;
  const int fd =
      ::openat(where.directoryFd, where.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(errno);
  struct stat info {};
  const bool same = ::fstat(fd, &info) == 0 && isMarkedFile(info, mark.file);
  const int begins = same ? beginsWith(fd, mark) : Replacement::changedSinceRead;
  ::close(fd);
  if (begins == 0) return dos::ErrorCode::ok;
  if (begins != Replacement::changedSinceRead) return fail(begins);
  return refuse(same ? "was changed by another program since it was read"
                     : "was replaced by another file since it was read");
}

void HostDos::letGoOfOwnLock(int oldFile) {
  struct stat old {};
  if (oldFile < 0 || ::fstat(oldFile, &old) != 0) return;
  // A writer that waits for the file's own lock holds the file open, and
  // the new content waits for the old file's writers to close it: the lock
  // goes first. A writer that gets it opens the list again, as the writers'
  // rule says, and finds the new one in place, or appends to the old one
  // before it is carried over.
  std::erase_if(held_, [&old](int fd) {
    struct stat seen {};
    const bool same =
        ::fstat(fd, &seen) == 0 && seen.st_dev == old.st_dev && seen.st_ino == old.st_ino;
    if (same) ::close(fd);
    return same;
  });
}

dos::ErrorCode HostDos::holdKeyed(const struct stat& info, int waitMilliseconds) {
  return lockAnswer(locks_.hold(info.st_dev, info.st_ino, waitMilliseconds));
}

dos::ErrorCode HostDos::lockAnswer(int held) {
  if (held == 0) return dos::ErrorCode::ok;
  if (held != EWOULDBLOCK) return refuse(locks_.failure());
  refuse("is held by another run");
  extendedError_ = dos::extended::lockViolation;
  return dos::ErrorCode::accessDenied;
}

// The file is held through the folder that holds it (the log's is the
// working folder): a lock stands for a folder, never for a file that a
// rotation or a run replaces, so that the locks stay as few as the folders.
dos::ErrorCode HostDos::lock(dos::Handle handle, int waitMilliseconds) {
  OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return dos::ErrorCode::invalidHandle;
  const std::string folder = std::filesystem::path(entry->hostPath).parent_path().string();
  struct stat info {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0) return fail(errno);
  return holdKeyed(info, waitMilliseconds);
}

dos::ErrorCode HostDos::holdFolder(const std::string& fullPath, int waitMilliseconds) {
  refusal_.clear();
  const Resolved folder = view_.folderOf(fullPath);
  if (folder.code != dos::ErrorCode::ok) return dos::ErrorCode::pathNotFound;
  struct stat info {};
  if (::fstat(folder.directoryFd, &info) != 0) return fail(errno);
  return holdKeyed(info, waitMilliseconds);
}

dos::ErrorCode HostDos::holdAcrossHosts(const std::string& fullPath, int waitMilliseconds,
                                        bool create) {
  refusal_.clear();
  const Resolved where = view_.resolve(fullPath, true);
  if (where.code != dos::ErrorCode::ok) return where.code;
  const int held = locks_.holdShared(where.directoryFd, where.name, waitMilliseconds, create);
  return lockAnswer(held);
}

dos::ErrorCode HostDos::holdFile(const std::string& fullPath, int waitMilliseconds) {
  refusal_.clear();
  const Resolved where = view_.resolve(fullPath, false);
  if (where.code != dos::ErrorCode::ok) return where.code;
  const int fd =
      ::openat(where.directoryFd, where.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    return dos::ErrorCode::ok;  // no file to hold: left to whoever opens it
  }
  // Held once: a second lock of this program's on the same file would wait
  // for the first (a file it has open it may hold already).
  const auto same = [&info](int other) {
    struct stat seen {};
    return ::fstat(other, &seen) == 0 && seen.st_dev == info.st_dev && seen.st_ino == info.st_ino;
  };
  const bool held =
      std::any_of(held_.begin(), held_.end(), same) ||
      std::any_of(handles_.begin() + 3, handles_.end(),
                  [&same](const OpenHandle& open) { return open.inUse && same(open.fd); });
  // The file's own lock is offered to its writers, and anyone who may read
  // the file may take it: waited for a moment, then the run goes on without
  // it, relying on its check that the file is the one it read.
  constexpr int stepMs = 50;
  for (int waited = 0; !held; waited += stepMs) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      held_.push_back(fd);
      return dos::ErrorCode::ok;
    }
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= waitMilliseconds) break;
    pause(stepMs);
  }
  ::close(fd);
  return dos::ErrorCode::ok;
}

dos::ErrorCode HostDos::checkFolder(const std::string& fullPath) {
  refusal_.clear();
  const Resolved folder = view_.folderOf(fullPath);
  if (folder.code == dos::ErrorCode::accessDenied) return refuse(std::string(untrustedWay));
  if (folder.code != dos::ErrorCode::ok) return dos::ErrorCode::pathNotFound;
  const int fd = ::openat(folder.directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? refuse("cannot be read") : fail(errno);
  ::close(fd);
  return dos::ErrorCode::ok;
}

bool HostDos::sharedFolder(const std::string& fullPath) {
  const Resolved folder = view_.folderOf(fullPath);
  struct stat info {};
  if (folder.code != dos::ErrorCode::ok || ::fstat(folder.directoryFd, &info) != 0) return false;
  // Sticky or not: in a folder that anyone may write, another user may put
  // a link or a file of their own at a name that is not there yet.
  if ((info.st_mode & S_IWOTH) == 0) return false;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  refusal_ = std::string("may be written by anyone: its mode is ") + mode;
  return true;
}

dos::ErrorCode HostDos::checkParentsRunnersOwn(const std::string& fullPath) {
  refusal_.clear();
  const Resolved where = view_.folderOf(fullPath);
  if (where.code != dos::ErrorCode::ok) return dos::ErrorCode::ok;  // left to whoever uses it
  // Up the held folder's own parents, never by a path.
  int folder = ::openat(where.directoryFd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat below {};
  ::fstat(where.directoryFd, &below);
  for (struct stat info{}; folder >= 0 && ::fstat(folder, &info) == 0;) {
    if (info.st_dev == below.st_dev && info.st_ino == below.st_ino) break;  // the root
    const bool othersOwn = info.st_uid != 0 && info.st_uid != ::geteuid();
    const bool othersWrite =
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0;
    if (othersOwn || othersWrite) {
      char mode[16];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
      std::error_code unknown;
      const std::string path = std::filesystem::read_symlink(descriptorPath(folder), unknown);
      ::close(folder);
      return refuse("is under " + path + ", which " +
                    (othersOwn ? "is " + userNamed(info.st_uid) + "'s"
                               : std::string("its group or other users may write (mode ") + mode +
                                     ", not sticky)") +
                    ": another folder could be put in this one's place; keep the folders above "
                    "it root's or the runner's, and no one else's to write");
    }
    below = info;
    const int parent = ::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    folder = parent;
  }
  if (folder >= 0) ::close(folder);
  return dos::ErrorCode::ok;
}

dos::ErrorCode HostDos::checkRunnersOwn(const std::string& fullPath, bool folder) {
  refusal_.clear();
  struct stat info {};
  if (folder) {
    const Resolved where = view_.folderOf(fullPath);
    if (where.code != dos::ErrorCode::ok || ::fstat(where.directoryFd, &info) != 0) {
      return dos::ErrorCode::ok;  // left to whoever uses it next, as ever
    }
  } else {
    const Resolved where = view_.resolve(fullPath, false);
    if (where.code != dos::ErrorCode::ok ||
        ::fstatat(where.directoryFd, where.name.c_str(), &info, 0) != 0) {
      return dos::ErrorCode::ok;
    }
  }
  char words[96];
  if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
    std::string why = "is neither root's nor the runner's: its owner is " + userNamed(info.st_uid);
    // Root may well mean to act for that user: how to, said.
    if (const std::string owner = userName(info.st_uid); ::geteuid() == 0 && !owner.empty()) {
      why += "; to run as that user: runuser -u " + owner + " -- quorin ...";
    }
    return refuse(why);
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    std::snprintf(words, sizeof words, "may be written by %s: its mode is %04o",
                  (info.st_mode & S_IWOTH) != 0 ? "anyone" : "its group",
                  static_cast<unsigned>(info.st_mode & 07777));
    return refuse(words);
  }
  return dos::ErrorCode::ok;
}

dos::Deletion HostDos::checkDeletable(const std::string& fullPath) {
  refusal_.clear();
  const Resolved where = view_.resolve(fullPath, false);
  if (where.code != dos::ErrorCode::ok) return {where.code};
  const std::optional<std::string> form = dosFormOfName(where.name);
  const dos::ErrorCode refused = deletionRefusal(where, form ? &*form : nullptr);
  if (refused != dos::ErrorCode::ok || !form) return {refused};
  return {refused, twinOf(where, *form)};
}

dos::StillAnswers HostDos::twinOf(const Resolved& where, const std::string& form) {
  const dos::StillAnswers twin = view_.answersTo(where, form);
  if (twin == dos::StillAnswers::unknown) {
    refusal_ = "its folder " + where.directory + " could not be read whole (" +
               std::string(std::strerror(view_.takeReadError())) +
               ") to tell whether another file answers to " + form;
  }
  return twin;
}

dos::ErrorCode HostDos::deletionRefusal(const Resolved& where, const std::string* form) {
  // Only in the folder that was resolved and listed: one swapped for another
  // (a link put in its place) since then takes no deletion.
  if (!view_.stillInPlace(where)) {
    refusal_ = "is no longer in the folder that was listed (" + where.directory + " was replaced)";
    return dos::ErrorCode::pathNotFound;
  }
  // The entry as the look-up saw it, else as it is now.
  struct stat seen;  // (filled by a look-up that succeeds, read only then)
  if (!where.entry &&
      ::fstatat(where.directoryFd, where.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(errno);
  }
  const struct stat& info = where.entry ? *where.entry : seen;
  if (S_ISDIR(info.st_mode)) return refuse("is a folder");
  if (isReadOnly(info)) return refuse("is read-only");
  if (form && isShortenedForm(where.name, *form)) {
    return refuse("is a longer name (" + where.name + ") that only its shortened DOS name matches");
  }
  return dos::ErrorCode::ok;
}

dos::Deletion HostDos::deleteNamed(std::string_view fullPath, const BeforeUnlink& beforeUnlink) {
  refusal_.clear();
  std::string form;
  Resolved& where = named_;
  view_.resolveName(fullPath, where, form);
  if (where.code != dos::ErrorCode::ok) return {dos::ErrorCode::noMoreFiles};
  // What a search would list: a file, a link followed to one.
  mode_t type = where.entry->st_mode;
  if (S_ISLNK(type)) {
    struct stat followed {};
    if (::fstatat(where.directoryFd, where.name.c_str(), &followed, 0) != 0) {
      return {dos::ErrorCode::noMoreFiles};
    }
    type = followed.st_mode;
  }
  if (S_ISDIR(type)) refusal_ = "is a folder";
  if (!S_ISREG(type)) return {dos::ErrorCode::noMoreFiles};
  return removeResolved(where, &form, beforeUnlink);
}

dos::Deletion HostDos::removeResolved(const Resolved& where, const std::string* form,
                                      const BeforeUnlink& beforeUnlink) {
  if (const dos::ErrorCode refused = deletionRefusal(where, form); refused != dos::ErrorCode::ok) {
    return {refused};
  }
  if (beforeUnlink) beforeUnlink();
  if (::unlinkat(where.directoryFd, where.name.c_str(), 0) != 0) return {fail(errno)};
  view_.noteRemoved(where.directory, where.name, form);
  if (form == nullptr) return {};
  return {dos::ErrorCode::ok, twinOf(where, *form)};
}

void HostDos::removeReplacedFiles() {
  for (const OldFileBeside& old : oldFilesBeside_) removeOldFileBeside(old);
  oldFilesBeside_.clear();
}

void HostDos::removeLeftovers(const std::string& fullPattern) {
  std::vector<dos::DirectoryEntry> matches;
  if (view_.list(fullPattern, 0, matches) != dos::ErrorCode::ok) return;
  const std::string folder(splitAtLastSeparator(fullPattern).directory);
  for (const dos::DirectoryEntry& match : matches) {
    const Resolved where = view_.resolve(folder + "\\" + match.name, false);
    if (where.code != dos::ErrorCode::ok) continue;
    const int fd = ::openat(where.directoryFd, where.name.c_str(),
                            O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat info {};
    const bool leftover = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                          info.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (leftover && ::unlinkat(where.directoryFd, where.name.c_str(), 0) == 0) {
      view_.noteRemoved(where.directory, where.name);
    }
    ::close(fd);
  }
}
}  // namespace quorin::host
