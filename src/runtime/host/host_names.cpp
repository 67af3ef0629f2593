#include "runtime/host/host_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "runtime/dos/dos_name.h"

namespace quorin::host {
namespace {

bool sameStamp(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::optional<struct stat> folderInfo(int folderFd) {
  struct stat info {};
  if (::fstat(folderFd, &info) != 0) return std::nullopt;
  return info;
}

// Room for about as many names as a folder of this size holds (a directory
// entry takes some 16 bytes or more), so that the map is not rebuilt as it
// fills: each rebuild visits every entry again.
std::size_t namesRoomFor(const std::optional<struct stat>& folder) {
  constexpr std::size_t most = std::size_t{1} << 20;
  return folder ? std::min(static_cast<std::size_t>(folder->st_size) / 16, most) : 0;
}

// The entry of a name in a folder held open, links not followed.
bool entryOf(int folderFd, const std::string& name, struct stat& info) {
  return ::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// A directory held open, for lookups by name and for reading its names
// (through a descriptor of its own, where it may be read); -1 when the path
// names no directory. A link is followed.
int openFolder(const std::string& path) {
  return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}
// A link is followed only where it is root's or the runner's, and never
// from a folder of another user's into one of root's (that user could have
// put a link of root's there): the way careful cleaners walk a path.
bool trustedOwner(uid_t owner) {
  return owner == 0 || owner == ::geteuid();
}

constexpr int mostLinks = 40;

int openFolderIn(int folderFd, const std::string& name, int& links);

// The folder that a path leads to from the folder `at` (taken over, and
// closed), one component at a time; -1 with errno.
int walkFolders(int at, const std::string& path, int& links) {
  for (std::size_t start = 0; at >= 0 && start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    const int next = openFolderIn(at, component, links);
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
  std::string target(static_cast<std::size_t>(link.st_size) + 1, '\0');
  const ssize_t length = ::readlinkat(folderFd, name.c_str(), target.data(), target.size());
  if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return -1;
  target.resize(static_cast<std::size_t>(length));
  int at = target.starts_with('/') ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                   : ::openat(folderFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  at = walkFolders(at, target, links);
  struct stat reached {};
  if (at >= 0 &&
      (::fstat(at, &reached) != 0 || (!trustedOwner(holder.st_uid) && reached.st_uid == 0))) {
    ::close(at);
    errno = EACCES;
    return -1;
  }
  return at;
}

// The folder of that name in the folder, a link followed as above.
int openFolderIn(int folderFd, const std::string& name, int& links) {
  const int fd = ::openat(folderFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 || (errno != ELOOP && errno != ENOTDIR)) return fd;
  struct stat entry {};
  if (::fstatat(folderFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISLNK(entry.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  return followLink(folderFd, name, links);
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Compares a path prefix with '/' and '\' taken as the same separator.
bool startsWithPath(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const bool both = isSeparator(path[i]) && isSeparator(prefix[i]);
    if (!both && path[i] != prefix[i]) return false;
  }
  return path.size() == prefix.size() || isSeparator(path[prefix.size()]);
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The name a DOS name without wildcards stands for: blanks that pad the
// base name or the extension are padding, as in an 11-character name. An
// 8.3 name without a blank or a final dot is that already.
std::string canonicalName(std::string_view dosName) {
  if (isPlainDosName(dosName)) return std::string(dosName);  // nearly every game's
  const std::size_t dot = std::min(dosName.find('.'), dosName.size());
  const bool plain = dot <= 8 && dosName.size() - dot <= 4 && !dosName.ends_with('.') &&
                     dosName.find_first_of(" .", dot + 1) == std::string_view::npos &&
                     dosName.substr(0, dot).find(' ') == std::string_view::npos;
  return plain ? std::string(dosName) : dosNameOfFcb(fcbForm(dosName));
}

// Whether a DOS name that comes from a normalised path (upper case, 8.3,
// no refused character) is also the DOS form of a host name spelled so:
// not when a blank or a leading dot would make it another name.
bool isOwnDosForm(std::string_view name) {
  return !name.empty() && name.front() != '.' && blanksInside(name);
}

// An entry of a name map in the byte order of its host name. The first
// eight bytes, read as one number, decide most comparisons at once (a host
// name holds no NUL, so a shorter name's zero padding sorts it first).
class SortedName {
 public:
  explicit SortedName(const NameMap::Entry& entry) : entry_(&entry) {
    const std::string& host = entry.host;
    for (std::size_t i = 0; i < 8; ++i) {
      const auto byte = i < host.size() ? static_cast<unsigned char>(host[i]) : 0u;
      prefix_ = prefix_ << 8 | byte;
    }
  }
  bool operator<(const SortedName& other) const {
    if (prefix_ != other.prefix_) return prefix_ < other.prefix_;
    return host() < other.host();
  }
  const std::string& host() const { return entry_->host; }
  const std::string& form() const { return entry_->form; }

 private:
  std::uint64_t prefix_ = 0;
  const NameMap::Entry* entry_;
};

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

// The facts of one entry of a resolved folder, a link followed.
EntryFacts followedFacts(const Resolved& where, const std::string& host) {
  struct stat info {};
  return ::fstatat(where.directoryFd, host.c_str(), &info, 0) == 0 ? factsOf(info) : EntryFacts{};
}

dos::Date dateOf(const std::tm& t) {
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}
dos::Time timeOf(const std::tm& t) {
  return {t.tm_hour, t.tm_min, t.tm_sec, 0};
}

}  // namespace

int openTrustedFolder(const std::string& path, int from) {
  int links = 0;
  const int at = path.starts_with('/') ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                       : ::openat(from, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return walkFolders(at, path, links);
}

std::optional<TrustedEntry> resolveTrusted(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  std::string folderPath = slash == std::string::npos ? "." : hostPath.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  int folder = openTrustedFolder(folderPath);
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
    const int next = cut == std::string::npos
                         ? ::dup(folder)
                         : openTrustedFolder(target.substr(0, cut + 1), folder);
    struct stat reached {};
    const bool intoRoots = next >= 0 && ::fstat(next, &reached) == 0 &&
                           !trustedOwner(holder.st_uid) && reached.st_uid == 0;
    ::close(folder);
    folder = next;
    if (intoRoots) break;
    name = cut == std::string::npos ? target : target.substr(cut + 1);
  }
  if (folder >= 0) ::close(folder);
  errno = EACCES;
  return std::nullopt;
}

std::string joinHostPath(const std::string& directory, std::string_view name) {
  std::string out = directory;
  if (out.empty() || out.back() != '/') out += '/';
  return out.append(name);
}

DosView::DosView(std::string root, std::string workingDirectory)
    : root_(withoutTrailingSlash(std::move(root))),
      workingDirectory_(withoutTrailingSlash(std::move(workingDirectory))) {
  std::string_view inside = workingDirectory_;
  if (inside.empty()) return;  // the working directory cannot be told
  if (!(root_ == "/" || startsWithPath(inside, root_))) return;
  inside.remove_prefix(root_ == "/" ? 0 : root_.size());
  std::string dosForm;
  while (!inside.empty()) {
    while (!inside.empty() && inside.front() == '/') inside.remove_prefix(1);
    if (inside.empty()) break;
    const std::size_t end = std::min(inside.find('/'), inside.size());
    const std::optional<std::string> component = dosFormOfName(inside.substr(0, end));
    if (!component) return;  // a component without a DOS form: no current directory
    if (!dosForm.empty()) dosForm += '\\';
    dosForm += *component;
    inside.remove_prefix(end);
  }
  currentDosDirectory_ = dosForm;
}

DosView::~DosView() {
  for (const auto& [dos, folder] : directoryOf_) {
    ::close(folder.fd);
  }
}

void DosView::forgetFolder(std::string_view dosDirectory) {
  const auto known = directoryOf_.find(dosDirectory);
  if (known == directoryOf_.end()) return;
  ::close(known->second.fd);
  if (lastFolder_ == &*known) lastFolder_ = nullptr;
  directoryOf_.erase(known);
}

// A run works in one folder at a time: the folder asked for last answers
// without a look-up in the table.
const DosView::Folder* DosView::knownFolder(std::string_view dosDirectory) {
  if (lastFolder_ != nullptr && lastFolder_->first == dosDirectory) return &lastFolder_->second;
  const auto known = directoryOf_.find(dosDirectory);
  if (known == directoryOf_.end()) return nullptr;
  lastFolder_ = &*known;
  return &known->second;
}

bool DosView::stillInPlace(const Resolved& where) {
  // Deletions go through the folder held open, so a folder swapped in since
  // never takes one; the check only stops them sooner. Once a batch.
  constexpr unsigned batch = 64;
  if (deletionsChecked_++ % batch != 0) return true;
  for (const auto& [dos, folder] : directoryOf_) {
    if (folder.fd != where.directoryFd) continue;
    struct stat now {};
    return ::stat(folder.path.c_str(), &now) == 0 && now.st_dev == folder.device &&
           now.st_ino == folder.inode;
  }
  return true;  // not among the folders held: forgotten since it was resolved
}

std::optional<std::string_view> DosView::currentDirectory(int drive) const {
  if (drive != 2 || !currentDosDirectory_) return std::nullopt;  // only C: names a drive
  return std::string_view(*currentDosDirectory_);
}

Resolved DosView::resolveDirectory(std::string_view fullPath, std::string_view& last,
                                   bool trusted) {
  Resolved out;
  resolveDirectory(fullPath, last, trusted, out);
  return out;
}

void DosView::resolveDirectory(std::string_view fullPath, std::string_view& last, bool trusted,
                               Resolved& out) {
  const PathSplit split = splitAtLastSeparator(fullPath);
  const std::string_view dosDirectory = split.directory;
  if (const Folder* known = knownFolder(dosDirectory)) {
    if (trusted || isDirectory(known->path)) {
      last = split.last;
      out.code = dos::ErrorCode::ok;
      out.directory.assign(known->path);
      out.directoryFd = known->fd;
      out.name.clear();
      out.entry.reset();
      return;
    }
    forgetFolder(dosDirectory);
  }
  out = walkDirectories(fullPath, last);
  if (out.code != dos::ErrorCode::ok) return;
  Folder folder{out.directory, out.directoryFd};
  struct stat info {};
  if (::fstat(folder.fd, &info) == 0) {
    folder.device = info.st_dev;
    folder.inode = info.st_ino;
  }
  directoryOf_.emplace(dosDirectory, std::move(folder));
}

// A miss in a trusted directory that is gone does not count: the directory
// is looked for afresh, and another of the same DOS name may stand there.
std::optional<DosView::Found> DosView::lookUpIn(Resolved& where, std::string_view fullPath,
                                                std::string_view& last,
                                                const std::string& dosName) {
  std::optional<Found> found = lookUp(where.directory, where.directoryFd, dosName);
  if (found || isDirectory(where.directory)) return found;
  where = resolveDirectory(fullPath, last, false);
  if (where.code != dos::ErrorCode::ok) return std::nullopt;
  return lookUp(where.directory, where.directoryFd, dosName);
}

Resolved DosView::walkDirectories(std::string_view fullPath, std::string_view& last) {
  Resolved out;
  if (fullPath.size() < 2 || (fullPath[0] != 'C' && fullPath[0] != 'c') || fullPath[1] != ':') {
    out.code = dos::ErrorCode::pathNotFound;
    return out;
  }
  // Only the directory part is walked: the last component is a name in it,
  // even when the whole path is the current directory's.
  const PathSplit split = splitAtLastSeparator(fullPath.substr(2));
  std::string_view rest = split.directory;
  out.directory = root_;
  // A path inside the current directory means the real working directory,
  // even when its DOS form is shared with another entry.
  if (currentDosDirectory_ && !currentDosDirectory_->empty()) {
    const std::string prefix = "\\" + *currentDosDirectory_;
    if (startsWithPath(rest, prefix)) {
      out.directory = workingDirectory_;
      rest.remove_prefix(prefix.size());
    }
  }
  // Each folder on the way is held open while the next is looked up in it.
  int held = openFolder(out.directory);
  int links = 0;
  while (held >= 0 && !rest.empty()) {
    const std::size_t end = std::min(findSeparator(rest), rest.size());
    const std::string component(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (component.empty()) continue;
    const std::optional<Found> found = lookUp(out.directory, held, component);
    const int next = found ? openFolderIn(held, found->name, links) : -1;
    if (next < 0 && errno == EACCES) out.code = dos::ErrorCode::accessDenied;
    ::close(held);
    held = next;
    if (found) out.directory = joinHostPath(out.directory, found->name);
  }
  if (held < 0) {
    if (out.code == dos::ErrorCode::ok) out.code = dos::ErrorCode::pathNotFound;
    return out;
  }
  out.directoryFd = held;
  last = split.last;
  return out;
}

Resolved DosView::folderOf(std::string_view fullPath) {
  std::string_view last;
  return resolveDirectory(fullPath, last, false);
}

Resolved DosView::resolve(std::string_view fullPath, bool forCreate) {
  if (lastMatchHeld_) {
    lastMatchHeld_ = false;
    if (lastMatchPath_ == fullPath) return std::move(lastMatch_);
  }
  std::string_view last;
  Resolved out = resolveDirectory(fullPath, last, true);
  if (out.code != dos::ErrorCode::ok) return out;
  if (last.empty()) {
    out.code = dos::ErrorCode::fileNotFound;
    return out;
  }
  const std::string written(last);
  std::optional<Found> found = lookUpIn(out, fullPath, last, written);
  if (out.code != dos::ErrorCode::ok) return out;
  if (!found && !forCreate) {
    out.code = dos::ErrorCode::fileNotFound;
    return out;
  }
  out.name = found ? found->name : written;
  if (found) out.entry = found->entry;
  return out;
}

std::optional<DosView::Found> DosView::lookUp(const std::string& directory, int folderFd,
                                              const std::string& dosName) {
  std::string name = dosName;
  if (name.size() > 1 && name.back() == '.') name.pop_back();  // "NAME." is NAME
  struct stat info {};
  // A map read before answers first: a hit costs one look at the entry,
  // whatever the case of its host name. A map that no longer matches the
  // folder shows itself here (the entry is gone, or the name is missing)
  // and is read again below; only a twin added since, spelled exactly as
  // the form, goes unseen, and the entry found is then the one the listing
  // named.
  if (const DirectoryNames* names = knownNamesOf(directory)) {
    const NameMap::Entry* found = names->hostNameOf.find(name);
    if (found != nullptr && entryOf(folderFd, found->host, info)) return Found{found->host, info};
  }
  // The name as written, but only a host name that is its own DOS form may
  // be found that way: ".GAM" or "A B.GAM" name nothing.
  if (isOwnDosForm(name) && entryOf(folderFd, name, info)) {
    return Found{name, info};
  }
  // The map is refreshed on a miss, unless it was read afresh just now.
  bool scanned = false;
  for (const bool rescan : {false, true}) {
    if (rescan && scanned) break;
    const DirectoryNames& names = namesOf(directory, folderFd, rescan, scanned);
    const NameMap::Entry* found = names.hostNameOf.find(name);
    if (found != nullptr && entryOf(folderFd, found->host, info)) return Found{found->host, info};
  }
  return std::nullopt;
}

DosView::DirectoryNames* DosView::knownNamesOf(const std::string& directory) {
  // As with the folders: the names asked for last answer first.
  if (lastNames_ != nullptr && lastNames_->first == directory) return &lastNames_->second;
  // So does a miss: no map is forgotten, so none came since while the table
  // holds as many as it did.
  if (missedNames_ == directory && missedAtSize_ == cache_.size()) return nullptr;
  const auto entry = cache_.find(directory);
  if (entry == cache_.end()) {
    missedNames_ = directory;
    missedAtSize_ = cache_.size();
    return nullptr;
  }
  lastNames_ = &*entry;
  return &entry->second;
}

DosView::DirectoryNames& DosView::namesOf(const std::string& directory, int folderFd, bool rescan,
                                          bool& scanned) {
  const std::optional<struct stat> folder = folderInfo(folderFd);
  auto [entry, inserted] = cache_.try_emplace(directory);
  DirectoryNames& names = entry->second;
  scanned = inserted || rescan || !folder || !sameStamp(folder->st_mtim, names.modified);
  if (!scanned) return names;
  names.hostNameOf.clear();
  names.othersOf.clear();
  names.hostNameOf.reserve(namesRoomFor(folder));
  names.modified = folder ? folder->st_mtim : timespec{};
  const int failed =
      forEachDosName(folderFd, [&names](std::string_view hostName, std::string_view form, bool) {
        auto [slot, fresh] = names.hostNameOf.tryEmplace(form, hostName);
        if (fresh) return;
        // An entry named exactly as its DOS form wins, else the first in byte order.
        std::vector<std::string>& others = names.othersOf[slot->form];
        if (slot->host != slot->form && (hostName == slot->form || hostName < slot->host)) {
          others.push_back(std::exchange(slot->host, std::string(hostName)));
        } else {
          others.emplace_back(hostName);
        }
      });
  if (failed != 0) {
    readError_ = failed;
    names.modified = timespec{-1, -1};  // read again when next asked
  }
  return names;
}

void DosView::noteAdded(const std::string& directory, const std::string& name) {
  noteOddName(directory, name, true);
  DirectoryNames* names = knownNamesOf(directory);
  if (names == nullptr) return;
  if (const std::optional<std::string> form = dosFormOfName(name)) {
    auto [slot, fresh] = names->hostNameOf.tryEmplace(*form, name);
    if (fresh || slot->host == name) return;
    std::vector<std::string>& others = names->othersOf[*form];
    if (name == *form) {
      others.push_back(std::exchange(slot->host, name));  // the exact name wins
    } else if (std::find(others.begin(), others.end(), name) == others.end()) {
      others.push_back(name);
    }
  }
}

void DosView::noteRemoved(const std::string& directory, const std::string& name) {
  noteOddName(directory, name, false);
  DirectoryNames* known = knownNamesOf(directory);
  if (known == nullptr) return;
  if (const std::optional<std::string> form = dosFormOfName(name)) {
    DirectoryNames& names = *known;
    NameMap::Entry* slot = names.hostNameOf.find(*form);
    // Twins are rare: the look-up for them is made only where there are any.
    const auto others = names.othersOf.empty() ? names.othersOf.end() : names.othersOf.find(*form);
    if (others != names.othersOf.end()) std::erase(others->second, name);
    if (slot == nullptr || slot->host != name) return;
    if (others == names.othersOf.end() || others->second.empty()) {
      names.hostNameOf.erase(slot);
      return;
    }
    // The next of its twins takes the form: the exact name, else the first.
    std::vector<std::string>& twins = others->second;
    const auto exact = std::find(twins.begin(), twins.end(), *form);
    const auto next = exact != twins.end() ? exact : std::min_element(twins.begin(), twins.end());
    slot->host = std::move(*next);
    twins.erase(next);
  }
}

bool DosView::answersTo(const Resolved& where, const std::string& form) {
  const bool oddNamesRead = lastOdd_ != nullptr && lastOdd_->first == where.directory;
  if (!oddNamesRead) {
    if (const DirectoryNames* names = knownNamesOf(where.directory)) {
      return names->hostNameOf.contains(form);
    }
  }
  // Without a map, the folder's names are read for those that are not their
  // own DOS form, which are few: another name answers to the form when it is
  // one of them or, where the name deleted was not the form itself, spelled
  // exactly as the form. (Kept right as the map is.)
  struct stat info {};
  readError_ = 0;
  const OddNames& odd = oddNamesOf(where.directory, where.directoryFd);
  // A folder whose names could not all be read may hold a twin unseen.
  if (takeReadError() != 0) return true;
  return (!odd.empty() && odd.contains(form)) ||
         (where.name != form && isOwnDosForm(form) && entryOf(where.directoryFd, form, info));
}

DosView::OddNames& DosView::oddNamesOf(const std::string& directory, int folderFd) {
  if (lastOdd_ != nullptr && lastOdd_->first == directory) return lastOdd_->second;
  auto [entry, inserted] = oddNames_.try_emplace(directory);
  lastOdd_ = &*entry;
  OddNames& odd = entry->second;
  if (!inserted) return odd;
  const int failed = forEachDosName(
      folderFd, [&odd](std::string_view hostName, std::string_view form, bool plain) {
        if (!plain) odd.emplace(form, hostName);
      });
  if (failed != 0) {
    // Not kept: a later question reads the folder again.
    readError_ = failed;
    lastOdd_ = nullptr;
    oddNames_.erase(entry);
    static OddNames none;
    return none;
  }
  return odd;
}

void DosView::noteOddName(const std::string& directory, const std::string& name, bool added) {
  OddNames* read = nullptr;
  if (lastOdd_ != nullptr && lastOdd_->first == directory) {
    read = &lastOdd_->second;
  } else if (const auto known = oddNames_.find(directory); known != oddNames_.end()) {
    read = &known->second;
  }
  if (read == nullptr || (!added && read->empty()) || isPlainDosName(name)) return;
  const std::optional<std::string> form = dosFormOfName(name);
  if (!form) return;
  OddNames& odd = *read;
  auto [from, to] = odd.equal_range(*form);
  const auto same =
      std::find_if(from, to, [&name](const auto& entry) { return entry.second == name; });
  if (added && same == to) odd.emplace(*form, name);
  if (!added && same != to) odd.erase(same);
}

// The entry a listing shows for a name and the facts of its host entry:
// ordinary files, and folders when asked for.
void DosView::addEntry(std::vector<dos::DirectoryEntry>& out, const std::string& form,
                       const EntryFacts& facts, std::uint8_t attributes) {
  const bool directory = S_ISDIR(facts.mode);
  if (!facts.seen || (!S_ISREG(facts.mode) && !directory)) return;
  if (directory && (attributes & dos::attribute::directory) == 0) return;
  dos::DirectoryEntry entry;
  entry.name = form;
  entry.attributes =
      static_cast<std::uint8_t>((directory ? dos::attribute::directory : 0) |
                                ((facts.mode & S_IWUSR) == 0 ? dos::attribute::readOnly : 0));
  entry.size = static_cast<std::uint64_t>(facts.size);
  const std::tm& local = fileTimes_.of(facts.modified);
  entry.date = dateOf(local);
  entry.time = timeOf(local);
  out.push_back(std::move(entry));
}

dos::ErrorCode DosView::list(std::string_view fullPattern, std::uint8_t attributes,
                             std::vector<dos::DirectoryEntry>& out) {
  out.clear();
  readError_ = 0;
  // A name looks in a trusted directory; a listing sees a directory that is gone.
  const bool wildcards = holdsWildcard(splitAtLastSeparator(fullPattern).last);
  std::string_view last;
  Resolved where = resolveDirectory(fullPattern, last, !wildcards);
  if (where.code != dos::ErrorCode::ok) return where.code;
  if (last.empty()) return dos::ErrorCode::ok;
  if (wildcards) {
    listMatches(where, last, attributes, out);
    if (readError_ == 0) return dos::ErrorCode::ok;
    out.clear();  // a listing is whole or nothing
    return dos::ErrorCode::invalidFunction;
  }
  return listOne(std::move(where), fullPattern, last, attributes, out);
}

// A pattern: the names of the folder's map that match it, in byte order of
// their host names (pointed at, not copied), each with the facts of its entry.
void DosView::listMatches(const Resolved& where, std::string_view pattern, std::uint8_t attributes,
                          std::vector<dos::DirectoryEntry>& out) {
  const FcbPattern fcbPattern(fcbForm(pattern));
  std::vector<SortedName> matched;
  // A folder whose names were read into a map is listed from it; else its
  // names are read for this listing alone, as they are (no map is made of
  // a large folder that the program lists once).
  std::vector<NameMap::Entry> read;
  const bool mapped = knownNamesOf(where.directory) != nullptr;
  bool scanned = false;
  if (!mapped) read = matchingWinners(where.directoryFd, fcbPattern);
  for (const NameMap::Entry& entry :
       mapped ? namesOf(where.directory, where.directoryFd, false, scanned).hostNameOf.entries()
              : read) {
    if (!entry.form.empty() && (!mapped || fcbPattern.matches(entry.form)) &&
        !isShortenedForm(entry.host, entry.form)) {
      matched.push_back(SortedName(entry));
    }
  }
  std::sort(matched.begin(), matched.end());
  const auto hostName = [&matched](std::size_t i) -> const std::string& {
    return matched[i].host();
  };
  const std::vector<EntryFacts> facts = factsOfNames(where.directoryFd, matched.size(), hostName);
  out.reserve(matched.size());
  for (std::size_t i = 0; i < matched.size(); ++i) {
    if (facts[i].error != 0) readError_ = facts[i].error;
    addEntry(out, matched[i].form(), facts[i], attributes);
  }
}

void DosView::resolveName(std::string_view fullPath, Resolved& out, std::string& form) {
  std::string_view last;
  resolveDirectory(fullPath, last, true, out);
  if (out.code != dos::ErrorCode::ok) return;
  std::optional<Found> found = last.empty() ? std::nullopt : lookUpName(out, fullPath, last, form);
  if (out.code != dos::ErrorCode::ok) return;
  if (!found) {
    out.code = dos::ErrorCode::fileNotFound;
    return;
  }
  out.name = std::move(found->name);
  out.entry = found->entry;
}

std::optional<DosView::Found> DosView::lookUpName(Resolved& where, std::string_view fullPath,
                                                  std::string_view& last, std::string& form) {
  const std::string name = canonicalName(last);
  std::optional<Found> found = lookUpIn(where, fullPath, last, name);
  // Found as written, the name is its own form.
  if (found) form = found->name == name ? name : dosFormOfName(found->name).value_or(name);
  return found;
}

std::vector<NameMap::Entry> DosView::matchingWinners(int folderFd, const FcbPattern& pattern) {
  std::vector<NameMap::Entry> winners;
  winners.reserve(namesRoomFor(folderInfo(folderFd)));
  // A name that is its own form holds it alone unless an odd name shares it;
  // the odd ones are few, and settled after the reading.
  std::vector<NameMap::Entry> odd;
  const int failed =
      forEachDosName(folderFd, [&](std::string_view hostName, std::string_view form, bool plain) {
        if (!pattern.matches(form)) return;
        (plain ? winners : odd).push_back({std::string(form), std::string(hostName)});
      });
  if (failed != 0) readError_ = failed;
  if (odd.empty()) return winners;
  // A form's winner: the name spelled exactly as the form, else the first
  // in byte order.
  // (The forms are looked up in views of the winners read so far: the odd
  // winners go in only after the last look-up, so that no view is moved.)
  std::unordered_set<std::string_view> plainForms;
  for (const NameMap::Entry& entry : winners) plainForms.insert(entry.form);
  std::vector<NameMap::Entry> oddWinners;
  std::sort(odd.begin(), odd.end(), [](const NameMap::Entry& a, const NameMap::Entry& b) {
    return std::tie(a.form, a.host) < std::tie(b.form, b.host);
  });
  for (auto first = odd.begin(); first != odd.end();) {
    const auto end = std::find_if(first, odd.end(), [&first](const NameMap::Entry& entry) {
      return entry.form != first->form;
    });
    if (!plainForms.contains(first->form)) {
      const auto exact = std::find_if(
          first, end, [](const NameMap::Entry& entry) { return entry.host == entry.form; });
      oddWinners.push_back(std::move(exact != end ? *exact : *first));
    }
    first = end;
  }
  std::move(oddWinners.begin(), oddWinners.end(), std::back_inserter(winners));
  return winners;
}

// One name, looked up by itself. The deletion that follows a search for one
// name asks for it again: the match is held for it.
dos::ErrorCode DosView::listOne(Resolved where, std::string_view fullPath, std::string_view last,
                                std::uint8_t attributes, std::vector<dos::DirectoryEntry>& out) {
  std::string form;
  std::optional<Found> single = lookUpName(where, fullPath, last, form);
  if (where.code != dos::ErrorCode::ok) return where.code;
  if (!single) return dos::ErrorCode::ok;
  // What the lookup saw of the entry is used as it is, unless it is a link.
  const bool link = !single->entry || S_ISLNK(single->entry->st_mode);
  addEntry(out, form, link ? followedFacts(where, single->name) : factsOf(*single->entry),
           attributes);
  lastMatchPath_.assign(fullPath.substr(0, fullPath.size() - last.size())).append(form);
  lastMatch_ = std::move(where);
  lastMatch_.name = std::move(single->name);
  lastMatch_.entry = single->entry;
  lastMatchHeld_ = true;
  return dos::ErrorCode::ok;
}

}  // namespace quorin::host
