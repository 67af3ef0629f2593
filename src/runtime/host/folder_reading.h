// Reading the names of a folder held open: each with its DOS form, and how
// much room a map of them takes. The name map and the listing read folders
// so.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/dos/dos_name.h"

namespace quorin::host {

inline std::optional<struct stat> folderInfo(int folderFd) {
  struct stat info {};
  if (::fstat(folderFd, &info) != 0) return std::nullopt;
  return info;
}

// Room for about as many names as a folder of this size holds (a directory
// entry takes some 16 bytes or more), so that the map is not rebuilt as it
// fills: each rebuild visits every entry again.
inline std::size_t namesRoomFor(const std::optional<struct stat>& folder) {
  constexpr std::size_t most = std::size_t{1} << 20;
  return folder ? std::min(static_cast<std::size_t>(folder->st_size) / 16, most) : 0;
}

// Each host name of a folder held open that has a DOS form, with that form
// and whether the name is an 8.3 name of plain bytes (its own form, made
// without normalising it, as nearly every game's is). 0 when every name was
// read, else the errno of the call that failed (the names found before it
// were passed on).
template <typename Found>
[[nodiscard]] int forEachDosName(int folderFd, const Found& found) {
  const int own = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* const listing = own >= 0 ? ::fdopendir(own) : nullptr;
  if (listing == nullptr) {
    const int error = errno;
    if (own >= 0) ::close(own);
    return error;
  }
  for (;;) {
    errno = 0;  // readdir tells its end from its failure only by errno
    const dirent* item = ::readdir(listing);
    if (item == nullptr) break;
    const std::string_view hostName = item->d_name;
    if (isPlainDosName(hostName)) {
      found(hostName, hostName, true);
    } else if (const std::optional<std::string> form = dosFormOfName(hostName)) {
      found(hostName, std::string_view(*form), false);
    }
  }
  const int error = errno;
  ::closedir(listing);
  return error;
}

}  // namespace quorin::host
