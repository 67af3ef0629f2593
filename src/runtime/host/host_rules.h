// The rules the Files and the Safety roles both apply to a host entry: what
// a program's file may be, which links and hard links it is never written
// through, and what is read-only.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/dos/safety.h"

namespace quorin::host {

// Whether the entry is the file a mark names, kept in a record across a
// start of the machine: by its inode, since the number of its device may
// change when the machine starts again (a loop device, a disk found in
// another order), as after the power cut that a record is kept for. (What
// is compared of its content makes sure of the rest.)
inline bool isMarkedFile(const struct stat& info, const dos::FileId& mark) {
  return static_cast<std::uint64_t>(info.st_ino) == mark.inode;
}

// What a program's file may be: a regular file, or a character device as
// DOS has them. A FIFO, a socket or a disk never ends, or blocks the run.
inline bool isFileOrDevice(const struct stat& info) {
  return S_ISREG(info.st_mode) || S_ISCHR(info.st_mode);
}

// Opened without waiting (a FIFO would wait for a writer), then made to
// wait again as a file's reads and writes do; -1 with errno set, and
// EINVAL for an entry that is no file or device (swapped in since it was
// looked at).
inline int openWithoutWaiting(int folder, const std::string& name, int flags, mode_t mode = 0) {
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

// A file of more than one name: what the program reads and writes (a list,
// its configuration, its log, a listing) has one. A second name may be a
// file of another user's, or of root's, wherever its first lies (a link made
// where protected_hardlinks is off, or before it was on): reading through
// it would show that file, and writing would change it or, renamed over,
// take one of its names.
inline bool isHardLink(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_nlink > 1;
}
inline std::string hardLinkWords(const struct stat& info) {
  return "is a hard link (a file of " + std::to_string(info.st_nlink) +
         " names, which may be another user's file): a file that QUORIN reads or writes "
         "has one name";
}

// Whether every symbolic link on the way from the path to the file it names
// is root's or the runner's: a file that the program writes is never reached
// through another user's link (the rule that protected_symlinks applies in
// sticky folders, here everywhere). A link whose target is missing counts
// as its own end.
inline bool reachedThroughOwnLinks(const std::string& path) {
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

inline constexpr std::string_view foreignLink =
    "is reached through a symbolic link that another user owns";
inline constexpr std::string_view untrustedWay =
    "is reached through a symbolic link that another user owns, or that leads from "
    "another user's folder into root's";

inline bool isReadOnly(const struct stat& info) {
  return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

// The path through which the process reaches the file it holds open under
// the descriptor: the same inode, its name never looked up again.
inline std::string descriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// A user or a group as a person reads it: its number, and its name where it
// has one ("user 5 (games)").
// The user's name, empty where it has none.
inline std::string userName(uid_t user) {
  char room[1024];
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, room, sizeof room, &found) != 0 || found == nullptr) return {};
  return found->pw_name;
}
inline std::string userNamed(uid_t user) {
  const std::string name = userName(user);
  return "user " + std::to_string(user) + (name.empty() ? "" : " (" + name + ")");
}
inline std::string groupNamed(gid_t group) {
  char room[1024];
  struct group entry {};
  struct group* found = nullptr;
  std::string words = "group " + std::to_string(group);
  if (::getgrgid_r(group, &entry, room, sizeof room, &found) == 0 && found != nullptr) {
    words += std::string(" (") + found->gr_name + ")";
  }
  return words;
}

}  // namespace quorin::host
