// The DOS view of the host file system: drive C: is the host root, names are
// matched through their DOS form, entries without one are invisible.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/dos/dos.h"
#include "runtime/dos/dos_name.h"
#include "runtime/host/folder_facts.h"
#include "runtime/host/local_time.h"
#include "runtime/host/name_map.h"

namespace quorin::host {

std::string joinHostPath(const std::string& directory, std::string_view name);

struct Resolved {
  dos::ErrorCode code = dos::ErrorCode::ok;
  std::string directory;             // host directory that holds it
  int directoryFd = -1;              // that directory, held open since it was first resolved
  std::string name;                  // host name within it
  std::optional<struct stat> entry;  // the entry itself (not followed), when it exists

  std::string hostPath() const { return joinHostPath(directory, name); }
};

class DosView {
 public:
  // root: the host directory that is C:\ ("/" on the real machine);
  // workingDirectory: the host path of the current directory, inside root.
  // `ownDirectory`: the working directory is the process's own, held as
  // the process holds it (not by its path, which may lead elsewhere now).
  DosView(std::string root, std::string workingDirectory, bool ownDirectory = false);
  ~DosView();
  DosView(const DosView&) = delete;
  DosView& operator=(const DosView&) = delete;

  // The current directory of a drive in DOS form, without its leading '\'.
  std::optional<std::string_view> currentDirectory(int drive) const;

  // The host entry a full DOS path names. With forCreate a missing last
  // component is named as written.
  Resolved resolve(std::string_view fullPath, bool forCreate);

  // The host entry that a full DOS path without wildcards names, as a search
  // for it finds it (the last component read as an 11-character name, so
  // that blanks padding it are padding), and the DOS form that it answers to.
  // (Written into out, whose room is used again.)
  void resolveName(std::string_view fullPath, Resolved& out, std::string& form);

  // The host directory that holds a full path's last component.
  Resolved folderOf(std::string_view fullPath);

  // The entries a full DOS pattern matches, in byte order of their host names.
  // A folder whose names or entries could not all be read answers
  // invalidFunction, its errno kept for readError().
  dos::ErrorCode list(std::string_view fullPattern, std::uint8_t attributes,
                      std::vector<dos::DirectoryEntry>& out);

  // Whether the host path of a resolved directory still names the directory
  // that was opened when it was first resolved (no folder swapped in since).
  bool stillInPlace(const Resolved& where);

  // Keeps the name map right after this program's own changes (its stamp
  // stays as it was: a look-up that misses reads the folder again).
  void noteAdded(const std::string& directory, const std::string& name);
  void noteRemoved(const std::string& directory, const std::string& name);
  // The same for a name whose DOS form is known (nullptr: it has none).
  void noteRemoved(const std::string& directory, const std::string& name, const std::string* form);

  // Whether a host entry of the resolved folder other than the entry
  // resolved (where.name) answers to the DOS form: whether the form still
  // answers once that entry is gone, asked before or after its removal (the
  // folder's names read once, if they were not; unknown, with the errno
  // kept for takeReadError, where they could not be read twice over).
  dos::StillAnswers answersTo(const Resolved& where, const std::string& form);

  // The errno of the last reading of a folder that failed (0: none failed
  // since it was last asked).
  int takeReadError() { return std::exchange(readError_, 0); }

  const std::string& workingDirectory() const { return workingDirectory_; }
  // The working directory as it is held from the start (-1 where it could
  // not be held): the folder a child starts in, never reached by its name.
  int workingDirectoryFd() const { return workingFd_; }
  const std::string& root() const { return root_; }

 private:
  struct DirectoryNames {
    timespec modified{};
    NameMap hostNameOf;  // DOS form -> host name
    // The other host names of a form that several share (ab.gam beside AB.GAM).
    std::unordered_map<std::string, std::vector<std::string>> othersOf;
  };

  struct Found {
    std::string name;
    std::optional<struct stat> entry;
  };

  // A directory resolved once and held open: lookups and deletions in it go
  // relative to it, so a link put in its place later is never followed.
  struct Folder {
    std::string path;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
  };

  // The host directory of the path's directory part. A directory resolved
  // before is trusted until a lookup in it misses.
  Resolved resolveDirectory(std::string_view fullPath, std::string_view& lastComponent,
                            bool trusted);
  // The same, written into an answer whose room is used again.
  void resolveDirectory(std::string_view fullPath, std::string_view& lastComponent, bool trusted,
                        Resolved& out);
  Resolved walkDirectories(std::string_view fullPath, std::string_view& lastComponent);
  std::optional<Found> lookUp(const std::string& directory, int folderFd,
                              const std::string& dosName);
  std::optional<Found> lookUpIn(Resolved& where, std::string_view fullPath, std::string_view& last,
                                const std::string& dosName);
  // The entry a path's last component (not empty) names, read as an
  // 11-character name, and the DOS form it answers to.
  std::optional<Found> lookUpName(Resolved& where, std::string_view fullPath,
                                  std::string_view& last, std::string& form);
  // The same for a plain name (upper case 8.3, its own DOS form) in a folder
  // whose names were not read into a map, found as it is spelled, which is
  // the entry a search finds: whether it was (written into where and form);
  // else the look-up goes the general way.
  bool lookUpPlainName(Resolved& where, std::string_view last, std::string& form);
  void listMatches(const Resolved& where, std::string_view pattern, std::uint8_t attributes,
                   std::vector<dos::DirectoryEntry>& out);
  // The host names of a folder whose DOS forms match, each the one that wins
  // its form, read from the folder itself.
  // (Those that are their own forms first, as many as ownForms says.)
  std::vector<NameMap::Entry> matchingWinners(int folderFd, const FcbPattern& pattern,
                                              std::size_t& ownForms);
  dos::ErrorCode listOne(Resolved where, std::string_view fullPath, std::string_view last,
                         std::uint8_t attributes, std::vector<dos::DirectoryEntry>& out);
  void addEntry(std::vector<dos::DirectoryEntry>& out, const std::string& form,
                const EntryFacts& facts, std::uint8_t attributes);
  // The name map of a directory, read afresh (scanned) when asked or when the
  // directory has changed.
  DirectoryNames& namesOf(const std::string& directory, int folderFd, bool rescan, bool& scanned);
  void forgetFolder(std::string_view dosDirectory);
  // The name map of a directory, when one was read.
  DirectoryNames* knownNamesOf(const std::string& directory);
  // The host names of a directory that are not their own DOS form (ab.gam,
  // savegame.gambit), by their form: read once where no name map was.
  using OddNames = std::unordered_multimap<std::string, std::string>;
  OddNames& oddNamesOf(const std::string& directory, int folderFd);
  void noteOddName(const std::string& directory, const std::string& name, const std::string* form,
                   bool added);
  // The folder held for a DOS directory path, when it was resolved.
  const Folder* knownFolder(std::string_view dosDirectory);

  std::string root_;
  std::string workingDirectory_;
  std::optional<std::string> currentDosDirectory_;
  // The working directory, held from the start: a path inside it is looked
  // up from here, never by walking its path again (a folder on the way that
  // another user may write could be swapped meanwhile). -1 where it could
  // not be opened.
  int workingFd_ = -1;
  // Looked up by views of paths: a look-up makes no string of its own.
  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const noexcept {
      return std::hash<std::string_view>{}(path);
    }
  };
  template <typename Value>
  using PathMap = std::unordered_map<std::string, Value, PathHash, std::equal_to<>>;

  PathMap<DirectoryNames> cache_;
  PathMap<OddNames> oddNames_;
  std::pair<const std::string, OddNames>* lastOdd_ = nullptr;
  // The host directory of each DOS directory path resolved so far.
  PathMap<Folder> directoryOf_;
  // The entries of the two tables asked for last (the folder one forgotten
  // with its folder; names are never forgotten).
  const std::pair<const std::string, Folder>* lastFolder_ = nullptr;
  std::pair<const std::string, DirectoryNames>* lastNames_ = nullptr;
  std::string missedNames_;  // the directory that had no map when asked last
  std::size_t missedAtSize_ = 0;
  // The last match of a search for one name, held for its full DOS path
  // (the path's string kept for the next search, to be written over).
  bool lastMatchHeld_ = false;
  std::string lastMatchPath_;
  Resolved lastMatch_;
  unsigned deletionsChecked_ = 0;
  LocalTime fileTimes_;  // the files of a folder mostly share a few seconds
  int readError_ = 0;
};

}  // namespace quorin::host
