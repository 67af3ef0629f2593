#include "runtime/host/replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

namespace quorin::host {
namespace {

std::string folderOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// The names a replacement may stand under, one per attempt: the fixed name
// first, then names that nothing else can hold (a folder or a file of
// another program's planted at the fixed name takes no run's list hostage).
std::string candidateName(const std::string& target, int attempt) {
  std::string name = replacementName(target);
  if (attempt == 0) return name;
  static std::random_device random;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
  return name + suffix;
}

constexpr int nameAttempts = 16;

// Gives the new content a name beside the target (made by `make`, which
// fails with EEXIST where a name is taken); the name, or empty with errno.
template <typename Make>
std::string nameBeside(const std::string& target, const Make& make) {
  for (int attempt = 0; attempt < nameAttempts; ++attempt) {
    const std::string name = candidateName(target, attempt);
    if (attempt == 0) ::unlink(name.c_str());  // a kill's leftover: ours by its name
    if (make(name)) return name;
    if (errno != EEXIST && errno != EISDIR && errno != EPERM) return {};
  }
  return {};
}

// An unnamed file in the folder, or where the file system has none (or
// refuses it), one under a name of its own; -1 with errno when neither.
int openBeside(const std::string& target, std::string& name) {
  name.clear();
  const int unnamed = ::open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) return unnamed;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  int fd = -1;
  name = nameBeside(target, [&fd](const std::string& candidate) {
    fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd >= 0;
  });
  return fd;
}

int syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return result;
}

std::optional<std::string> canonicalOf(const std::string& hostPath) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(hostPath, error);
  if (error) {
    errno = error.value();
    return std::nullopt;
  }
  return target.string();
}

}  // namespace

std::string replacementName(const std::string& target) {
  const std::filesystem::path path(target);
  std::string name = ".";
  name.append(path.filename().string()).append(".quorin-new");
  return (path.parent_path() / name).string();
}

Replacement::Replacement(int fd, std::string target, std::string name)
    : fd_(fd), target_(std::move(target)), name_(std::move(name)) {}

std::optional<Replacement> Replacement::prepare(const std::string& hostPath,
                                                const std::optional<dos::ReadContent>& read) {
  const std::optional<std::string> target = canonicalOf(hostPath);
  if (!target) return std::nullopt;
  std::string name;
  const int fd = openBeside(*target, name);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::stat(target->c_str(), &info) == 0) {
    ::fchmod(fd, info.st_mode & 07777);
    [[maybe_unused]] const int owned = ::fchown(fd, info.st_uid, info.st_gid);
  }
  Replacement replacement(fd, *target, std::move(name));
  if (read) {
    replacement.read_ = read;
    replacement.old_ = ::open(target->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (replacement.old_ < 0) {
      const int error = errno;
      replacement.abandon();
      errno = error;
      return std::nullopt;
    }
  }
  return replacement;
}

int Replacement::carryOverAppended() {
  if (old_ < 0) return 0;
  std::uint8_t block[65536];
  if (!checked_) {
    // The first time: the target must still begin with what was read.
    struct stat info {};
    if (::fstat(old_, &info) != 0) return errno;
    if (info.st_size < read_->fileLength) return changedSinceRead;
    dos::ContentHash hash;
    for (std::int64_t at = 0; at < read_->dataLength;) {
      const auto wanted =
          static_cast<std::size_t>(std::min<std::int64_t>(sizeof block, read_->dataLength - at));
      const ssize_t got = ::pread(old_, block, wanted, at);
      if (got <= 0) return got < 0 ? errno : changedSinceRead;
      hash.add(std::span(block, static_cast<std::size_t>(got)));
      at += got;
    }
    if (hash.value() != read_->data.value()) return changedSinceRead;
    checked_ = true;
    carried_ = read_->fileLength;
  }
  for (;;) {
    const ssize_t got = ::pread(old_, block, sizeof block, carried_);
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t put = 0; put < got;) {
      const ssize_t wrote = ::write(fd_, block + put, static_cast<std::size_t>(got - put));
      if (wrote < 0) return errno;
      put += wrote;
    }
    carried_ += got;
  }
}

void Replacement::closeTarget() {
  if (old_ >= 0) ::close(old_);
  old_ = -1;
}

int Replacement::check(const std::string& hostPath) {
  std::optional<Replacement> trial = prepare(hostPath);
  if (!trial) return errno;
  trial->abandon();
  return 0;
}

int Replacement::commit() {
  int error = carryOverAppended();
  if (error == 0 && ::fsync(fd_) != 0) error = errno;
  if (error == 0 && name_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    name_ = nameBeside(target_, [&self](const std::string& candidate) {
      return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
    if (name_.empty()) error = errno;
  }
  if (error == 0 && ::rename(name_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    abandon();
    return error;
  }
  name_.clear();  // it is the target's now
  // Lines appended to the old file while it was being replaced go on at the
  // end of the new one, which writers that open the file by its name now get.
  const std::int64_t carriedBefore = carried_;
  int late = carryOverAppended();
  // Synced again only when lines came late: the rest went to the disk above.
  if (late == 0 && carried_ != carriedBefore && ::fsync(fd_) != 0) late = errno;
  ::close(fd_);
  fd_ = -1;
  closeTarget();
  const int synced = syncFolder(folderOf(target_));
  return late != 0 ? late : synced;
}

void Replacement::abandon() {
  ::close(fd_);
  fd_ = -1;
  closeTarget();
  if (!name_.empty()) ::unlink(name_.c_str());
  name_.clear();
}

}  // namespace quorin::host
