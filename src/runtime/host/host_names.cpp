// The DOS view's resolution of paths: the folders of DOS paths walked and
// held open, names looked up in a folder's name map, and that map (with the
// odd names that are not their own DOS form) kept right after this
// program's own changes. The listing is in host_listing.cpp.
#include "runtime/host/host_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "runtime/dos/dos_name.h"
#include "runtime/host/folder_reading.h"
#include "runtime/host/trusted_walk.h"

namespace quorin::host {
namespace {

bool sameStamp(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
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

}  // namespace

std::string joinHostPath(const std::string& directory, std::string_view name) {
  std::string out = directory;
  if (out.empty() || out.back() != '/') out += '/';
  return out.append(name);
}

namespace {

// The working directory held open: the process's own, or the one named.
int holdWorkingDirectory(const std::string& path, bool ownDirectory) {
  if (path.empty()) return -1;
  return ownDirectory ? ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC) : openFolder(path);
}

}  // namespace

DosView::DosView(std::string root, std::string workingDirectory, bool ownDirectory)
    : root_(withoutTrailingSlash(std::move(root))),
      workingDirectory_(withoutTrailingSlash(std::move(workingDirectory))),
      workingFd_(holdWorkingDirectory(workingDirectory_, ownDirectory)) {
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
  if (workingFd_ >= 0) ::close(workingFd_);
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
  // even when its DOS form is shared with another entry: the one held.
  bool inWorkingDirectory = false;
  if (currentDosDirectory_ && !currentDosDirectory_->empty()) {
    const std::string prefix = "\\" + *currentDosDirectory_;
    if (startsWithPath(rest, prefix)) {
      out.directory = workingDirectory_;
      rest.remove_prefix(prefix.size());
      inWorkingDirectory = workingFd_ >= 0;
    }
  }
  // Each folder on the way is held open while the next is looked up in it.
  int held = inWorkingDirectory ? ::openat(workingFd_, ".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                : openFolder(out.directory);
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
  const std::optional<std::string> form = dosFormOfName(name);
  noteOddName(directory, name, form ? &*form : nullptr, true);
  DirectoryNames* names = knownNamesOf(directory);
  if (names == nullptr) return;
  if (form) {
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
  const std::optional<std::string> form = dosFormOfName(name);
  noteRemoved(directory, name, form ? &*form : nullptr);
}

void DosView::noteRemoved(const std::string& directory, const std::string& name,
                          const std::string* form) {
  noteOddName(directory, name, form, false);
  DirectoryNames* known = knownNamesOf(directory);
  if (known == nullptr || form == nullptr) return;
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

dos::StillAnswers DosView::answersTo(const Resolved& where, const std::string& form) {
  const auto told = [](bool answers) {
    return answers ? dos::StillAnswers::yes : dos::StillAnswers::no;
  };
  const bool oddNamesRead = lastOdd_ != nullptr && lastOdd_->first == where.directory;
  if (!oddNamesRead) {
    if (const DirectoryNames* names = knownNamesOf(where.directory)) {
      const NameMap::Entry* winner = names->hostNameOf.find(form);
      if (winner == nullptr) return dos::StillAnswers::no;
      if (winner->host != where.name) return dos::StillAnswers::yes;
      const auto others = names->othersOf.find(form);
      return told(others != names->othersOf.end() &&
                  std::ranges::any_of(others->second, [&where](const std::string& twin) {
                    return twin != where.name;
                  }));
    }
  }
  // Without a map, the folder's names are read for those that are not their
  // own DOS form, which are few: another name answers to the form when it is
  // one of them or, where the name deleted was not the form itself, spelled
  // exactly as the form. (Kept right as the map is.) A folder whose names
  // could not all be read may hold a twin unseen: read once more, then
  // told as unknown.
  const OddNames* odd = nullptr;
  for (int reading = 0; reading < 2 && odd == nullptr; ++reading) {
    readError_ = 0;
    const OddNames& read =
        oddNamesRead ? lastOdd_->second : oddNamesOf(where.directory, where.directoryFd);
    if (readError_ == 0) odd = &read;
  }
  if (odd == nullptr) return dos::StillAnswers::unknown;  // readError_ keeps the errno
  if (!odd->empty()) {
    const auto [from, to] = odd->equal_range(form);
    if (std::any_of(from, to, [&where](const auto& entry) { return entry.second != where.name; })) {
      return dos::StillAnswers::yes;
    }
  }
  struct stat info {};
  return told(where.name != form && isOwnDosForm(form) && entryOf(where.directoryFd, form, info));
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

void DosView::noteOddName(const std::string& directory, const std::string& name,
                          const std::string* form, bool added) {
  OddNames* read = nullptr;
  if (lastOdd_ != nullptr && lastOdd_->first == directory) {
    read = &lastOdd_->second;
  } else if (const auto known = oddNames_.find(directory); known != oddNames_.end()) {
    read = &known->second;
  }
  if (read == nullptr || (!added && read->empty()) || form == nullptr || isPlainDosName(name))
    return;
  OddNames& odd = *read;
  auto [from, to] = odd.equal_range(*form);
  const auto same =
      std::find_if(from, to, [&name](const auto& entry) { return entry.second == name; });
  if (added && same == to) odd.emplace(*form, name);
  if (!added && same != to) odd.erase(same);
}

void DosView::resolveName(std::string_view fullPath, Resolved& out, std::string& form) {
  std::string_view last;
  resolveDirectory(fullPath, last, true, out);
  if (out.code != dos::ErrorCode::ok) return;
  if (!last.empty() && lookUpPlainName(out, last, form)) return;
  std::optional<Found> found = last.empty() ? std::nullopt : lookUpName(out, fullPath, last, form);
  if (out.code != dos::ErrorCode::ok) return;
  if (!found) {
    out.code = dos::ErrorCode::fileNotFound;
    return;
  }
  out.name = std::move(found->name);
  out.entry = found->entry;
}

bool DosView::lookUpPlainName(Resolved& where, std::string_view last, std::string& form) {
  if (!isPlainDosName(last) || knownNamesOf(where.directory) != nullptr) return false;
  form.clear();
  form.append(last);
  // (Read into the answer's own room.)
  if (!entryOf(where.directoryFd, form, where.entry.emplace())) {
    where.entry.reset();
    return false;
  }
  where.name.clear();
  where.name.append(last);
  return true;
}

std::optional<DosView::Found> DosView::lookUpName(Resolved& where, std::string_view fullPath,
                                                  std::string_view& last, std::string& form) {
  const std::string name = canonicalName(last);
  std::optional<Found> found = lookUpIn(where, fullPath, last, name);
  // Found as written, the name is its own form.
  if (found) form = found->name == name ? name : dosFormOfName(found->name).value_or(name);
  return found;
}

}  // namespace quorin::host
