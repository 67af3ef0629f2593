// The Safety role: the rules that keep a run safe, which DOS has no call
// for. Files made private and whole; what a program read of a file and the
// replacement of it by a new content (checked, put in place whole, what was
// appended carried over); the locks that make runs take turns and the
// folders held; who owns and may write what steers a run; the deletion of
// one named file after its refusals, and whether a twin still answers; and
// the host's own words for what it refused.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/dos/types.h"

namespace quorin::dos {

// The hash of a file's bytes, carried on block by block: the same however
// the bytes are split into blocks. Eight bytes are taken at a time.
class ContentHash {
 public:
  void add(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    for (; pendingBytes_ != 0 && at < bytes.size(); ++at) takeByte(bytes[at]);
    for (; bytes.size() - at >= 8; at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + at, sizeof word);
      mix(word);
    }
    for (; at < bytes.size(); ++at) takeByte(bytes[at]);
  }
  // The hash of all the bytes added, the last few included.
  std::uint64_t value() const {
    ContentHash last = *this;
    last.mix(pending_ ^ std::uint64_t{pendingBytes_} << 56);
    return last.state_;
  }

 private:
  void takeByte(std::uint8_t byte) {
    pending_ |= std::uint64_t{byte} << (8 * pendingBytes_);
    if (++pendingBytes_ < 8) return;
    mix(pending_);
    pending_ = 0;
    pendingBytes_ = 0;
  }
  void mix(std::uint64_t word) {
    state_ = (state_ ^ word) * 0x9E3779B97F4A7C15u;
    state_ ^= state_ >> 29;
  }

  std::uint64_t state_ = 14695981039346656037u;
  std::uint64_t pending_ = 0;
  unsigned pendingBytes_ = 0;
};

// Which file a handle or a path reaches: its device and inode.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// What a program read of a file, as a replacement of it is checked against:
// the file, its length when it was read, and its data's first bytes (those
// before its end-of-data marks) by their count and hash.
struct ReadContent {
  std::int64_t fileLength = 0;
  std::int64_t dataLength = 0;
  ContentHash data;
  FileId file;
};

// A file's content as it was read, told by values that can be kept in a
// record and compared later: ReadContent without its running hash.
struct ReadMark {
  FileId file;
  std::int64_t fileLength = 0;
  std::int64_t dataLength = 0;
  std::uint64_t dataHash = 0;
};

// Whether another host entry answers to a DOS name once the entry deleted
// is gone (a twin in another case: ab.gam beside AB.GAM); unknown where the
// folder's names could not be read to tell.
enum class StillAnswers : std::uint8_t { no, yes, unknown };

// What the deletion of one named file, or the check of one, came to.
struct Deletion {
  ErrorCode code = ErrorCode::ok;
  StillAnswers twin = StillAnswers::no;  // where code is ok
};

class Safety {
 public:
  virtual ~Safety() = default;
  // Makes a file that only its owner may read and write, holding the
  // content from its first moment (a kill leaves it whole or not there),
  // where no entry is yet (fileExists otherwise), never through a link.
  virtual ErrorCode createPrivate(const std::string& fullPath, std::string_view content) = 0;
  // The file the handle reaches; for a handle preparing a replacement, the
  // new content's file. nullopt when it cannot be told.
  virtual std::optional<FileId> identify(Handle handle) = 0;
  // Takes the group's and every other user's right to write the file.
  virtual ErrorCode keepOwnersToWrite(Handle handle) = 0;
  // Has what was written under the handle reach the disk itself, so that a
  // power cut leaves at least that: the file's length then, or the answer
  // for the failure (accessDenied with the extended error noDirectoryEntry
  // where the disk has no room).
  virtual Result<std::int64_t> makeDurable(Handle handle) = 0;
  // The same for the entries of the folder that holds the path's last
  // component: the names made and removed in it so far.
  virtual ErrorCode makeFolderDurable(const std::string& fullPath) = 0;

  // Waits, a few seconds at most, while the file open under the handle ends
  // in the middle of a line and another program holds it open for writing:
  // a line being appended is read whole, never as the half a reader sees
  // of one whose write crosses a page of the file.
  // The waits of a program take a few seconds in all, not each; true where
  // the file still ends in the middle of a line that a writer holds open.
  virtual bool awaitLineEnd(Handle handle) = 0;

  // From now on what is written under the handle goes to a fresh file that
  // takes the old one's place whole when the handle is closed; until then the
  // old content stays as it was. Given what the program read of the file,
  // the close carries over what was appended to it since, and refuses
  // (accessDenied, the old file kept) when it was changed in any other way.
  virtual ErrorCode replaceOnClose(Handle handle, const std::optional<ReadContent>& read) = 0;
  // Closes the handle and drops whatever replacement it was preparing.
  virtual void discard(Handle handle) = 0;
  // Where a program was stopped with a replacement of the file under way
  // (the old file the one marked, the new content `placed`): whether it was
  // put in place (the old file stands beside the file), with what its old
  // file's writers appended carried over and the old file removed where the
  // new content is in place still; the host path of an old file kept where
  // another file took the place since (empty otherwise); and ok, or the
  // answer for the step that failed.
  struct StoppedReplacement {
    ErrorCode code = ErrorCode::ok;
    bool made = false;
    std::string kept;
  };
  virtual StoppedReplacement carryOverStopped(const std::string& fullPath, const ReadMark& old,
                                              FileId placed) = 0;
  // Whether that replacement was put in place, as carryOverStopped tells,
  // with nothing changed (for a preview).
  virtual bool replacedBeside(const std::string& fullPath, const ReadMark& old) = 0;
  // Whether a replacement could be made beside the file (its folder takes
  // new files from this program); accessDenied when not.
  virtual ErrorCode checkReplaceable(const std::string& fullPath) = 0;
  // Whether the path still reaches the file marked and that file still
  // begins with the data it had (what was appended since does not count):
  // ok, else accessDenied with the host's words for what changed.
  virtual ErrorCode checkBeginsAsRead(const std::string& fullPath, const ReadMark& mark) = 0;

  // Holds the open file for this program alone (by the folder that holds
  // it), waiting for another program that holds it for up to the given
  // time; then accessDenied, with the extended error of a lock violation.
  virtual ErrorCode lock(Handle handle, int waitMilliseconds) = 0;
  // Holds the folder that holds the path's last component for this program
  // alone until it ends, waiting as lock does. A folder is never renamed by
  // a rotation of the log or a rewrite of the list, so that runs that share
  // a folder never run at the same time, whatever happened to its files.
  virtual ErrorCode holdFolder(const std::string& fullPath, int waitMilliseconds) = 0;
  // Holds the lock file at the path for this program alone until it ends,
  // as every run on every host that shares its folder holds it, waiting as
  // lock does; made where `create`, else a missing one passes.
  virtual ErrorCode holdAcrossHosts(const std::string& fullPath, int waitMilliseconds,
                                    bool create) = 0;
  // Takes the advisory lock of the regular file itself, which other programs
  // that write it may honour, waiting for up to the given time; a lock that
  // another program holds all that time, or that cannot be taken, is gone
  // without (a file that is missing, or is no regular file, is left to
  // whoever opens it).
  virtual ErrorCode holdFile(const std::string& fullPath, int waitMilliseconds) = 0;

  // Whether the folder that holds the path's last component exists
  // (pathNotFound) and can be read (accessDenied).
  virtual ErrorCode checkFolder(const std::string& fullPath) = 0;
  // Whether the folder that holds the path's last component may be written
  // by anyone (world-writable, sticky or not).
  virtual bool sharedFolder(const std::string& fullPath) = 0;
  // Whether only root or this program's user may change what steers a run:
  // the folder that holds the path's last component (folder) or the file
  // itself, a link followed (a file that is missing passes). It must be
  // root's or the user's, and no group's or other user's to write (a sticky
  // bit makes no difference). accessDenied with the host's words when not.
  virtual ErrorCode checkRunnersOwn(const std::string& fullPath, bool folder) = 0;
  // Whether only root or this program's user may put another folder in the
  // place of the folder that holds the path's last component: every folder
  // above it is root's or the user's, and no group's or other user's to
  // write unless it is sticky. accessDenied with the host's words when not.
  virtual ErrorCode checkParentsRunnersOwn(const std::string& fullPath) = 0;

  // For a diagnostic: the host's own words for its last refusal, when they
  // add to the DOS answer ("is a folder", "is held by another run"), else
  // empty; and the host path that a full DOS path names, as far as it can
  // be told (empty when not).
  virtual std::string refusal() = 0;
  virtual std::string hostPathOf(const std::string& fullPath) = 0;
  // Deletes the file that a full path without wildcards names, as a search
  // for it and the deletion of its match do, in one step: noMoreFiles where
  // the search finds no file (nothing there, a folder, a device, a link to
  // nothing, a folder that cannot be reached), else what deleteFile answers,
  // and whether another entry still answers to the name. `beforeUnlink`
  // runs once every check that can refuse the deletion has passed, right
  // before the unlink; what it raises ends the deletion there.
  using BeforeUnlink = std::function<void()>;
  virtual Deletion deleteNamed(std::string_view fullPath, const BeforeUnlink& beforeUnlink) = 0;
  // What deleteFile would answer, without deleting anything, and whether
  // another entry would still answer to the name once it was deleted.
  virtual Deletion checkDeletable(const std::string& fullPath) = 0;
  // Deletes the files that the pattern matches and that are this program's
  // own leftovers: regular files of the runner's that no running program
  // holds (a file in use is held, as holdFile holds it).
  virtual void removeLeftovers(const std::string& fullPattern) = 0;
  // Removes the old files that the replacements put in place so far left
  // beside them (an old file stays there until then, so that a program
  // stopped before it can tell that its replacement was put in place).
  virtual void removeReplacedFiles() = 0;
};

}  // namespace quorin::dos
