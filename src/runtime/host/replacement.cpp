#include "runtime/host/replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace quorin::host {
namespace {

std::string folderOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// An unnamed file in the folder, or where the file system has none (or
// refuses it), one under the fixed name; -1 with errno when neither.
int openBeside(const std::string& target, bool& named) {
  named = false;
  const int unnamed = ::open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) return unnamed;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  named = true;
  const std::string name = replacementName(target);
  ::unlink(name.c_str());  // a kill's leftover: ours by its name
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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

Replacement::Replacement(int fd, std::string target, bool named)
    : fd_(fd), target_(std::move(target)), named_(named) {}

std::optional<Replacement> Replacement::prepare(const std::string& hostPath) {
  const std::optional<std::string> target = canonicalOf(hostPath);
  if (!target) return std::nullopt;
  bool named = false;
  const int fd = openBeside(*target, named);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::stat(target->c_str(), &info) == 0) {
    ::fchmod(fd, info.st_mode & 07777);
    [[maybe_unused]] const int owned = ::fchown(fd, info.st_uid, info.st_gid);
  }
  return Replacement(fd, *target, named);
}

int Replacement::check(const std::string& hostPath) {
  std::optional<Replacement> trial = prepare(hostPath);
  if (!trial) return errno;
  trial->abandon();
  return 0;
}

int Replacement::commit() {
  const std::string name = replacementName(target_);
  int error = ::fsync(fd_) == 0 ? 0 : errno;
  if (error == 0 && !named_) {
    ::unlink(name.c_str());  // a kill's leftover: ours by its name
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      error = errno;
    }
  }
  ::close(fd_);
  fd_ = -1;
  if (error == 0 && ::rename(name.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(name.c_str());
    return error;
  }
  return syncFolder(folderOf(target_));
}

void Replacement::abandon() {
  ::close(fd_);
  fd_ = -1;
  if (named_) ::unlink(replacementName(target_).c_str());
}

}  // namespace quorin::host
