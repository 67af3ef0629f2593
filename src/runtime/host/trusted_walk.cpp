/*
 * Walks host paths by descriptor: each component is opened relative to the folder held so far, and
 * a link found there is read and its target walked by the same code. walkFolders, openFolderIn and
 * followLink therefore call one another in a circle, with one link counter passed by reference to
 * bound it. The last component is handled apart in resolveTrustedIn, because it may be a file or
 * not exist yet. Folders are closed as the walk leaves them, so one descriptor or none comes out
 * at the end.
 */
#include "runtime/host/trusted_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorin::host {
namespace {

// A link that leads back to itself would recurse without end; here the 41st link in one walk gives
// ELOOP.
constexpr int mostLinks = 40;

// The folder that a path leads to from the folder `at` (taken over, and
// closed), one component at a time; -1 with errno.
int walkFolders(int at, const std::string& path, int& links) {
  // "/srv//game/" splits into "", "srv", "", "game", ""; the empty parts are skipped. ".." is
  // looked up like any other name, so it means the parent of the folder really reached, also after
  // a link.
  for (std::size_t start = 0; at >= 0 && start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    const int next = openFolderIn(at, component, links);
    // Saved because close may overwrite the errno that tells the caller why the open failed.
    const int error = errno;
    ::close(at);
    at = next;
    errno = error;
  }
  return at;
}

// The folder a link in the folder leads to, its target walked one
// component at a time; -1 with errno (EACCES for a link refused).
int followLink(int folderFd, const std::string& name, int& links) {
  struct stat link {};
  struct stat holder {};
  if (++links > mostLinks) {
    errno = ELOOP;
    return -1;
  }
  if (::fstatat(folderFd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!trustedOwner(link.st_uid) || ::fstat(folderFd, &holder) != 0) {
    errno = EACCES;
    return -1;
  }
  // One byte more than the size reported: a target that fills the whole buffer has grown since
  // fstatat and may be cut short, so it is refused.
  std::string target(static_cast<std::size_t>(link.st_size) + 1, '\0');
  const ssize_t length = ::readlinkat(folderFd, name.c_str(), target.data(), target.size());
  if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return -1;
  target.resize(static_cast<std::size_t>(length));
  // walkFolders closes what it is given, so a relative target starts from a fresh descriptor of
  // the same folder; folderFd stays the caller's.
  int at = target.starts_with('/') ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                   : ::openat(folderFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  at = walkFolders(at, target, links);
  struct stat reached {};
  // With a runner of uid 1000, a link of root's in a folder of uid 1001 that ends in a folder of
  // root's is refused; the same link in a folder of uid 1000 passes.
  if (at >= 0 &&
      (::fstat(at, &reached) != 0 || (!trustedOwner(holder.st_uid) && reached.st_uid == 0))) {
    ::close(at);
    errno = EACCES;
    return -1;
  }
  return at;
}

}  // namespace

bool trustedOwner(uid_t owner) {
  return owner == 0 || owner == ::geteuid();
}

// The folder of that name in the folder, a link followed as above.
int openFolderIn(int folderFd, const std::string& name, int& links) {
  const int fd = ::openat(folderFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // O_NOFOLLOW with O_DIRECTORY fails on a link, but a plain file gives ENOTDIR too, so the
  // entry's type is looked up next. Other errors, such as a missing name, go back unchanged.
  if (fd >= 0 || (errno != ELOOP && errno != ENOTDIR)) return fd;
  struct stat entry {};
  if (::fstatat(folderFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISLNK(entry.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  return followLink(folderFd, name, links);
}

int openTrustedFolder(const std::string& path, int from) {
  int links = 0;
  const int at = path.starts_with('/') ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                       : ::openat(from, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return walkFolders(at, path, links);
}

std::optional<TrustedEntry> resolveTrusted(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  // The slash stays with the folder, so "/list" splits into "/" and "list" and does not lose the
  // root.
  std::string folderPath = slash == std::string::npos ? "." : hostPath.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  return resolveTrustedIn(openTrustedFolder(folderPath), std::move(name));
}

std::optional<TrustedEntry> resolveTrustedIn(int folder, std::string name) {
  for (int links = 0; folder >= 0; ++links) {
    struct stat entry {};
    struct stat holder {};
    if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(entry.st_mode)) {
      return TrustedEntry{folder, name};  // the entry itself, or a name not there yet
    }
    // A link at the last component: followed as one on the way is.
    std::string target(static_cast<std::size_t>(entry.st_size) + 1, '\0');
    const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    const bool trusted = links < mostLinks && trustedOwner(entry.st_uid) && length > 0 &&
                         static_cast<std::size_t>(length) < target.size() &&
                         ::fstat(folder, &holder) == 0;
    if (!trusted) break;
    target.resize(static_cast<std::size_t>(length));
    const std::size_t cut = target.rfind('/');
    // The old folder is closed only after this, since a relative target starts from it; dup gives
    // a target without a slash a descriptor that outlives that close.
    const int next = cut == std::string::npos
                         ? ::dup(folder)
                         : openTrustedFolder(target.substr(0, cut + 1), folder);
    struct stat reached {};
    const bool intoRoots = next >= 0 && ::fstat(next, &reached) == 0 &&
                           !trustedOwner(holder.st_uid) && reached.st_uid == 0;
    ::close(folder);
    folder = next;
    if (intoRoots) break;
    // A target "../lists/new" read in /srv/game leaves /srv/lists as the folder and "new" as the
    // name, which the next turn checks for being a link again.
    name = cut == std::string::npos ? target : target.substr(cut + 1);
  }
  if (folder >= 0) ::close(folder);
  errno = EACCES;
  return std::nullopt;
}

}  // namespace quorin::host
