// The Files role over POSIX: handles, the replacement and the lock, the
// folder checks, directory search and deletion.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
#include "runtime/host/trusted_walk.h"

namespace quorin::host {
namespace {

// What a program's file may be: a regular file, or a character device as
// DOS has them. A FIFO, a socket or a disk never ends, or blocks the run.
bool isFileOrDevice(const struct stat& info) {
  return S_ISREG(info.st_mode) || S_ISCHR(info.st_mode);
}

// Opened without waiting (a FIFO would wait for a writer), then made to
// wait again as a file's reads and writes do; -1 with errno set, and
// EINVAL for an entry that is no file or device (swapped in since it was
// looked at).
int openWithoutWaiting(int folder, const std::string& name, int flags, mode_t mode = 0) {
  const int fd = ::openat(folder, name.c_str(), flags | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !isFileOrDevice(info)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A second name of a file that another user owns: writing through it would
// change that user's file, wherever its first name lies.
bool isForeignHardLink(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_nlink > 1 && info.st_uid != ::geteuid();
}

// Whether every symbolic link on the way from the path to the file it names
// is root's or the runner's: a file that the program writes is never reached
// through another user's link (the rule that protected_symlinks applies in
// sticky folders, here everywhere). A link whose target is missing counts
// as its own end.
bool reachedThroughOwnLinks(const std::string& path) {
  std::filesystem::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) return false;
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(at, error);
    if (error) return false;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return false;  // a loop of links
}

constexpr std::string_view foreignLink =
    "is reached through a symbolic link that another user owns";
constexpr std::string_view untrustedWay =
    "is reached through a symbolic link that another user owns, or that leads from "
    "another user's folder into root's";

bool isReadOnly(const struct stat& info) {
  return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

}  // namespace

int HostDos::currentDrive() {
  return 2;
}

std::optional<std::string_view> HostDos::currentDirectory(int drive) {
  return view_.currentDirectory(drive);
}

std::string HostDos::refusal() {
  return refusal_;
}

std::string HostDos::hostPathOf(const std::string& fullPath) {
  const Resolved where = view_.resolve(fullPath, true);
  return where.code == dos::ErrorCode::ok ? where.hostPath() : std::string();
}

HostDos::OpenHandle* HostDos::handleOf(dos::Handle handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return nullptr;
  OpenHandle& entry = handles_[static_cast<std::size_t>(handle)];
  return entry.inUse ? &entry : nullptr;
}

dos::Handle HostDos::addHandle(int fd, std::string hostPath, std::optional<TrustedEntry> place) {
  std::size_t slot = 3;
  while (slot < handles_.size() && handles_[slot].inUse) ++slot;
  if (slot == handles_.size()) handles_.emplace_back();
  handles_[slot] = {fd, std::move(hostPath), std::nullopt, true, std::move(place)};
  return static_cast<dos::Handle>(slot);
}

std::optional<TrustedEntry> HostDos::trustedEntryOf(const Resolved& where) {
  return resolveTrustedIn(::openat(where.directoryFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC),
                          where.name);
}

void HostDos::letGoOfPlace(OpenHandle& handle) {
  if (handle.place) ::close(handle.place->folder);
  handle.place.reset();
}

dos::Result<dos::Handle> HostDos::create(const std::string& fullPath, dos::FinalLink finalLink,
                                         dos::Existing existing) {
  return createWithMode(fullPath, finalLink, existing, 0666);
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
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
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

// The file made (or, kept or emptied, opened) at the entry, its refusals
// first: the descriptor, or the answer that refused it.
dos::Result<int> HostDos::createIn(const TrustedEntry& place, dos::Existing existing, mode_t mode) {
  const auto answer = [](dos::ErrorCode code) { return dos::Result<int>{code, -1}; };
  struct stat info {};
  const int seen = ::fstatat(place.folder, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
  if (seen == 0 && S_ISDIR(info.st_mode)) return answer(refuse("is a folder"));
  if (seen == 0 && S_ISLNK(info.st_mode)) return answer(refuse("is a symbolic link"));
  if (seen == 0 && existing == dos::Existing::none) return answer(dos::ErrorCode::fileExists);
  if (seen == 0 && isReadOnly(info)) return answer(refuse("is read-only"));
  if (seen == 0 && !isFileOrDevice(info)) return answer(refuse("is not a regular file"));
  if (seen == 0 && isForeignHardLink(info)) {
    return answer(refuse("is a hard link to another user's file"));
  }
  const int fd = openWithoutWaiting(place.folder, place.name,
                                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW |
                                        (existing == dos::Existing::truncate ? O_TRUNC : 0) |
                                        (existing == dos::Existing::none ? O_EXCL : 0),
                                    mode);
  if (fd >= 0) return {dos::ErrorCode::ok, fd};
  const int error = errno;
  if (error == EINVAL || error == ELOOP) return answer(refuse("is not a regular file"));
  if (error == EEXIST && existing == dos::Existing::none) return answer(dos::ErrorCode::fileExists);
  if (error == ENOSPC || error == EDQUOT) {
    // No room for a directory entry.
    extendedError_ = dos::extended::noDirectoryEntry;
    return answer(dos::ErrorCode::accessDenied);
  }
  return answer(fail(error));
}

dos::Result<dos::Handle> HostDos::createWithMode(const std::string& fullPath,
                                                 dos::FinalLink finalLink, dos::Existing existing,
                                                 mode_t mode) {
  refusal_.clear();
  const Resolved where = view_.resolve(fullPath, true);
  if (where.code != dos::ErrorCode::ok) return {where.code, -1};
  const bool follow = finalLink == dos::FinalLink::follow;
  const std::string path = where.hostPath();
  // In the folder the view holds, a link at the name followed only by the
  // trusted walk: a folder swapped on the way since is never reached.
  const std::optional<TrustedEntry> place =
      follow ? trustedEntryOf(where)
             : TrustedEntry{::openat(where.directoryFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC),
                            where.name};
  if (!place || place->folder < 0) {
    return {errno == EACCES ? refuse(std::string(foreignLink)) : fail(errno), -1};
  }
  const dos::Result<int> made = createIn(*place, existing, mode);
  ::close(place->folder);
  if (!made.ok()) return {made.code, -1};
  const int fd = made.value;
  view_.noteAdded(where.directory, where.name);
  return {dos::ErrorCode::ok, addHandle(fd, path)};
}

namespace {

// The file of an entry the trusted walk reached, held by an O_PATH
// descriptor (neither read nor written, no FIFO waited for): what is
// checked of it is what is then opened. -1 with errno.
int holdEntry(const TrustedEntry& entry) {
  return ::openat(entry.folder, entry.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

// The file held by an O_PATH descriptor, opened for its use: the same
// inode, never its name looked up again. -1 with errno.
int openHeld(int held, int flags) {
  const std::string self = "/proc/self/fd/" + std::to_string(held);
  return ::open(self.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

}  // namespace

dos::Result<dos::Handle> HostDos::open(const std::string& fullPath, dos::Access access) {
  refusal_.clear();
  const Resolved where = view_.resolve(fullPath, false);
  if (where.code != dos::ErrorCode::ok) return {where.code, -1};
  // From the folder the view holds, not by the path again: a folder
  // swapped on the way since is never followed.
  std::optional<TrustedEntry> place = trustedEntryOf(where);
  if (!place) return {errno == EACCES ? refuse(std::string(foreignLink)) : fail(errno), -1};
  const int held = holdEntry(*place);
  const dos::Result<int> opened =
      held < 0 ? dos::Result<int>{fail(errno), -1} : openChecked(held, access);
  if (held >= 0) ::close(held);
  if (!opened.ok()) {
    ::close(place->folder);
    return {opened.code, -1};
  }
  return {dos::ErrorCode::ok, addHandle(opened.value, where.hostPath(), std::move(place))};
}

// The checks of an open on the file held, then the open itself: the
// descriptor, or the answer for what refused it or failed.
dos::Result<int> HostDos::openChecked(int held, dos::Access access) {
  struct stat info {};
  if (::fstat(held, &info) != 0) return {fail(errno), -1};
  // Read-only files and directories are refused for writing even to root.
  if (S_ISDIR(info.st_mode)) return {refuse("is a folder"), -1};
  if (access != dos::Access::read && isReadOnly(info)) return {refuse("is read-only"), -1};
  if (S_ISLNK(info.st_mode) || !isFileOrDevice(info)) return {refuse("is not a regular file"), -1};
  if (access != dos::Access::read && isForeignHardLink(info)) {
    return {refuse("is a hard link to another user's file"), -1};
  }
  const int flags = access == dos::Access::read     ? O_RDONLY
                    : access == dos::Access::write  ? O_WRONLY
                    : access == dos::Access::append ? O_RDWR | O_APPEND
                                                    : O_RDWR;
  const int fd = openHeld(held, flags);
  if (fd < 0) return {fail(errno, S_ISCHR(info.st_mode)), -1};
  // Made to wait again as a file's reads and writes do.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return {dos::ErrorCode::ok, fd};
}

dos::ErrorCode HostDos::close(dos::Handle handle) {
  OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return dos::ErrorCode::invalidHandle;
  OpenHandle closing = std::move(*entry);
  *entry = OpenHandle{};
  letGoOfPlace(closing);
  if (!closing.replacement) {
    return ::close(closing.fd) == 0 ? dos::ErrorCode::ok : fail(errno);
  }
  const std::string target = closing.replacement->target();
  letGoOfOwnLock(closing.replacement->oldFile());
  if (const int error = closing.replacement->commit(); error != 0) {
    if (error == Replacement::changedSinceRead) {
      return refuse("was changed by another program since it was read: it is kept as it is");
    }
    return fail(error);
  }
  const std::filesystem::path replaced(target);
  view_.noteAdded(replaced.parent_path().string(), replaced.filename().string());
  return dos::ErrorCode::ok;
}

dos::Result<std::size_t> HostDos::read(dos::Handle handle, std::span<std::uint8_t> buffer) {
  OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return {dos::ErrorCode::invalidHandle, 0};
  for (;;) {
    const ssize_t got = ::read(entry->fd, buffer.data(), buffer.size());
    if (got >= 0) return {dos::ErrorCode::ok, static_cast<std::size_t>(got)};
    if (errno != EINTR) return {fail(errno), 0};
  }
}

dos::Result<std::size_t> HostDos::write(dos::Handle handle, std::span<const std::uint8_t> bytes) {
  OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return {dos::ErrorCode::invalidHandle, 0};
  if (bytes.empty()) {
    const off_t here = ::lseek(entry->fd, 0, SEEK_CUR);
    if (here < 0 || ::ftruncate(entry->fd, here) != 0) return {fail(errno), 0};
    return {dos::ErrorCode::ok, 0};
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(entry->fd, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put == 0 || isShortWrite(errno)) {
      // No room for the whole block: what went in is taken out again, so
      // that the file ends where it did (a log never ends in half a line).
      const off_t here = ::lseek(entry->fd, 0, SEEK_CUR);
      const off_t start = here - static_cast<off_t>(done);
      if (here >= 0 && ::ftruncate(entry->fd, start) == 0) {
        ::lseek(entry->fd, start, SEEK_SET);
        done = 0;
      }
      break;
    }
    return {fail(errno), done};
  }
  return {dos::ErrorCode::ok, done};
}

dos::Result<std::int64_t> HostDos::seek(dos::Handle handle, std::int64_t offset,
                                        dos::Origin origin) {
  OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return {dos::ErrorCode::invalidHandle, 0};
  const off_t position =
      ::lseek(entry->fd, offset, origin == dos::Origin::start ? SEEK_SET : SEEK_END);
  if (position < 0) return {fail(errno), 0};
  return {dos::ErrorCode::ok, position};
}

namespace {

// Whether the file is the journal's stream that the program was started
// with: JOURNAL_STREAM holds its device and inode, DEVICE:INODE in decimal.
bool isJournalStream(const struct stat& status) {
  const char* named = ::getenv("JOURNAL_STREAM");
  unsigned long long device = 0;
  unsigned long long inode = 0;
  char after = 0;
  return named != nullptr && std::sscanf(named, "%llu:%llu%c", &device, &inode, &after) == 2 &&
         status.st_dev == device && status.st_ino == inode;
}

}  // namespace

dos::DeviceInfo HostDos::deviceInfo(dos::Handle handle) {
  dos::DeviceInfo info;
  OpenHandle* entry = handleOf(handle);
  if (entry == nullptr) return info;
  struct stat status {};
  const bool known = ::fstat(entry->fd, &status) == 0;
  info.characterDevice = known && S_ISCHR(status.st_mode);
  info.consoleInput = info.consoleOutput = ::isatty(entry->fd) == 1;
  info.journalStream = known && isJournalStream(status);
  return info;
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

dos::ErrorCode HostDos::setRawMode(dos::Handle handle) {
  return handleOf(handle) != nullptr ? dos::ErrorCode::ok : dos::ErrorCode::invalidHandle;
}

std::uint8_t HostDos::extendedError() {
  return extendedError_;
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
  if (isForeignHardLink(info)) return refuse("is a hard link to another user's file");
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

dos::ErrorCode HostDos::carryOverStopped(const std::string& fullPath, const dos::ReadMark& old,
                                         dos::FileId placed) {
  refusal_.clear();
  // A list gone since has nothing to carry over into.
  const Resolved where = view_.resolve(fullPath, false);
  if (where.code == dos::ErrorCode::fileNotFound || where.code == dos::ErrorCode::pathNotFound) {
    return dos::ErrorCode::ok;
  }
  if (where.code != dos::ErrorCode::ok) return where.code;
  const int error = host::carryOverStopped(trustedEntryOf(where), old, placed);
  return error == 0 ? dos::ErrorCode::ok : fail(error);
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
  const bool same =
      ::fstat(fd, &info) == 0 && info.st_dev == mark.file.device && info.st_ino == mark.file.inode;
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
  const int held = locks_.hold(info.st_dev, info.st_ino, waitMilliseconds);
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
    std::snprintf(words, sizeof words, "is neither root's nor the runner's: its owner is user %u",
                  static_cast<unsigned>(info.st_uid));
    return refuse(words);
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    std::snprintf(words, sizeof words, "may be written by %s: its mode is %04o",
                  (info.st_mode & S_IWOTH) != 0 ? "anyone" : "its group",
                  static_cast<unsigned>(info.st_mode & 07777));
    return refuse(words);
  }
  return dos::ErrorCode::ok;
}

dos::ErrorCode HostDos::findFirst(const std::string& fullPattern, std::uint8_t attributes,
                                  dos::SearchBuffer& search) {
  refusal_.clear();
  search = dos::SearchBuffer{};
  const dos::ErrorCode listed = view_.list(fullPattern, attributes, search.matches);
  if (const int unread = view_.takeReadError(); unread != 0) {
    refusal_ = std::string("could not be read whole (") + std::strerror(unread) + ")";
    extendedError_ = static_cast<std::uint8_t>(dos::ErrorCode::invalidFunction);
    return dos::ErrorCode::invalidFunction;
  }
  if (listed != dos::ErrorCode::ok) return listed;
  if (search.matches.empty()) {
    // Not matched, though there: a folder is never a file to find.
    const Resolved where = view_.resolve(fullPattern, false);
    struct stat info {};
    if (where.code == dos::ErrorCode::ok && ::stat(where.hostPath().c_str(), &info) == 0 &&
        S_ISDIR(info.st_mode)) {
      refusal_ = "is a folder";
    }
    return dos::ErrorCode::noMoreFiles;
  }
  search.next = 1;
  return dos::ErrorCode::ok;
}

dos::ErrorCode HostDos::findNext(dos::SearchBuffer& search) {
  if (search.next >= search.matches.size()) return dos::ErrorCode::noMoreFiles;
  ++search.next;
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

dos::ErrorCode HostDos::deleteFile(const std::string& fullPath) {
  refusal_.clear();
  const Resolved where = view_.resolve(fullPath, false);
  if (where.code != dos::ErrorCode::ok) return where.code;
  const std::optional<std::string> form = dosFormOfName(where.name);
  return removeResolved(where, form ? &*form : nullptr, {}).code;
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

std::uint64_t HostDos::freeBytes(int) {
  struct statvfs disk {};
  if (::statvfs(view_.root().c_str(), &disk) != 0) return 0;
  return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

}  // namespace quorin::host
