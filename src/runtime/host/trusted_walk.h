// The trusted walk of a host path, one folder at a time, each held open
// while the next is looked up in it: a link is followed only where it is
// root's or the runner's, and never from a folder of another user's into
// one of root's (that user could have put a link of root's there), the way
// careful cleaners walk a path. The game folder, the -C folder and the
// list's replacement are reached so.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace quorin::host {

// Whether an owner's links are followed: root's and the runner's.
bool trustedOwner(uid_t owner);

// The folder of that name in the folder (an O_PATH descriptor), a link
// followed by the rule above; -1 with errno (EACCES for a link refused).
// `links` counts the links followed on the way.
int openFolderIn(int folderFd, const std::string& name, int& links);

// The folder a host path names, walked one folder at a time as the game
// folder's path is: a link only when it is root's or the runner's, never
// from another user's folder into one of root's. An O_PATH descriptor, or
// -1 with errno (EACCES for a link refused). A relative path starts from
// the folder given.
int openTrustedFolder(const std::string& path, int from = AT_FDCWD);

// A host path's last entry as the trusted walk reaches it: the folder that
// holds it (an O_PATH descriptor, the caller's to close) and its name
// there, a link at the last component followed by the same rule.
struct TrustedEntry {
  int folder;
  std::string name;
};
std::optional<TrustedEntry> resolveTrusted(const std::string& hostPath);
// The same for the entry of that name in a folder held (the descriptor
// taken over: closed, or handed on in the answer), so that no path is
// walked again from the root.
std::optional<TrustedEntry> resolveTrustedIn(int folder, std::string name);

}  // namespace quorin::host
