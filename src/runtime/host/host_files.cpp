// The Files role over POSIX: the DOS file table (handles, their reads,
// writes and seeks), directory search, deletion by pattern, free space.
#include <fcntl.h>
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
#include "runtime/host/host_rules.h"
#include "runtime/host/trusted_walk.h"

namespace quorin::host {

int HostDos::currentDrive() {
  return 2;
}

std::optional<std::string_view> HostDos::currentDirectory(int drive) {
  return view_.currentDirectory(drive);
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
  if (seen == 0 && isHardLink(info)) return answer(refuse(hardLinkWords(info)));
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
  const std::string self = descriptorPath(held);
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
  if (isHardLink(info)) return {refuse(hardLinkWords(info)), -1};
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
  const int error = closing.replacement->commit(lineEndWaitLeftMs_);
  if (std::optional<OldFileBeside> old = closing.replacement->takeOldFileBeside()) {
    oldFilesBeside_.push_back(std::move(*old));
  }
  if (error != 0) {
    if (error == Replacement::changedSinceRead) {
      std::string words = "was changed by another program since it was read: it is kept as it is";
      if (const std::string& kept = closing.replacement->keptLate(); !kept.empty()) {
        words +=
            "; the lines appended to the new list while it stood in its place are kept in " + kept;
      }
      return refuse(words);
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

dos::ErrorCode HostDos::setRawMode(dos::Handle handle) {
  return handleOf(handle) != nullptr ? dos::ErrorCode::ok : dos::ErrorCode::invalidHandle;
}

std::uint8_t HostDos::extendedError() {
  return extendedError_;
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

dos::ErrorCode HostDos::deleteFile(const std::string& fullPath) {
  refusal_.clear();
  const Resolved where = view_.resolve(fullPath, false);
  if (where.code != dos::ErrorCode::ok) return where.code;
  const std::optional<std::string> form = dosFormOfName(where.name);
  return removeResolved(where, form ? &*form : nullptr, {}).code;
}

std::uint64_t HostDos::freeBytes(int) {
  struct statvfs disk {};
  if (::statvfs(view_.root().c_str(), &disk) != 0) return 0;
  return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}
}  // namespace quorin::host
