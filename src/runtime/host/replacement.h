// A file's new content, prepared beside it and put in its place whole: at
// any moment the file holds its old content or its new content. The new
// content is an unnamed file in the target's folder, linked in under a fixed
// name (or, where something else stands there, a name of its own) and put
// in the target's place only once it is on the disk; a kill leaves at most
// that fixed name, which the next replacement removes. Every name is taken
// relative to the target's folder, opened once, so that a folder swapped
// meanwhile cannot lead the new content elsewhere.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "runtime/dos/safety.h"
#include "runtime/host/list_writers.h"
#include "runtime/host/trusted_walk.h"

namespace quorin::host {

// An old file left beside its replacement: the folder (a descriptor of its
// own), the name, and the file it must still be there.
struct OldFileBeside {
  int folder = -1;
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
};
// Removes it where that name still holds that file; closes the folder.
void removeOldFileBeside(const OldFileBeside& old);

class Replacement {
 public:
  // A replacement for the host file (a link followed to its target), with
  // the target's permissions, owner and group; nullopt with errno set when
  // none can be made beside it, and the program's own words in `refusal`
  // where the target may not be written by the runner or its replacement
  // cannot be given its owner, group and mode. Given what the program read
  // of the target, the commit carries over what was appended to it since,
  // and refuses when it was changed in any other way.
  static std::optional<Replacement> prepare(const std::string& hostPath,
                                            const std::optional<dos::ReadContent>& read,
                                            std::string& refusal);
  // The same for the entry the trusted walk reached (its folder taken
  // over; nullopt with errno set where the walk found none).
  static std::optional<Replacement> prepare(const std::optional<TrustedEntry>& where,
                                            const std::optional<dos::ReadContent>& read,
                                            std::string& refusal);

  // The error of a commit that found the target changed since it was read.
  static constexpr int changedSinceRead = -1;

  // Whether a replacement could be made beside the host file, as prepare
  // makes it: empty, or the words that say why not.
  static std::string check(const std::optional<TrustedEntry>& where);

  int fd() const { return fd_; }
  // The old file as it was opened for the carrying over (-1 without).
  int oldFile() const { return old_; }
  const std::string& target() const { return target_; }
  // After a commit, the old file as it was left beside the new content, to
  // be removed once the program's record of the replacement is gone; taken
  // once (the folder's descriptor is the caller's then).
  std::optional<OldFileBeside> takeOldFileBeside() { return std::exchange(oldBeside_, {}); }
  // After a commit that put the target back: the host path of the new
  // content, kept where writers appended to it while it stood in the
  // target's place and their lines could go into no file that was read.
  const std::string& keptLate() const { return keptLate_; }

  // Puts the new content in the target's place: 0, or the errno of the step
  // that failed, or changedSinceRead (the target then is as it was). Closes
  // the descriptors.
  // `lineEndWaitLeftMs`: what is left of the program's wait for a writer's
  // line to end, which a writer in its line still after the others is given.
  int commit(int& lineEndWaitLeftMs);
  // Drops the new content. Closes the descriptors.
  void abandon();

 private:
  Replacement(int folder, int fd, std::string target, std::string name);

  // Gives the new content the old file's owner, group and mode: empty, or
  // the words that say why it cannot be given them (or why the old file
  // may not be written at all).
  std::string takeOver(const struct stat& old);
  int linkNewContent();
  int commitByExchange(int& lineEndWaitLeftMs);
  int putBack(std::int64_t ownLength, int theirs);
  // Copies what was appended to the old file since `carried_` to the new
  // content: 0 or an errno.
  int carryOverAppended(Carry carry);
  // Once the new content stands at the target's name: carries over what the
  // old file's writers still append, until none of them has it open.
  int carryOverLate(int& lineEndWaitLeftMs);
  void closeAll();

  int folder_;  // the target's folder: every name below is in it
  int fd_;
  std::string target_;      // the host path, for what the caller tells of it
  std::string targetName_;  // its last component
  // The name the new content stands under: from the start where the file
  // system has no unnamed files, else from the commit on.
  std::string name_;
  std::optional<dos::ReadContent> read_;
  int old_ = -1;              // the target as it was read, to see what was appended
  std::int64_t carried_ = 0;  // where the old file's bytes still to carry over begin
  bool placed_ = false;       // the new content stands at the target's name
  std::string oldLeftBeside_;
  std::string keptLate_;
  std::optional<OldFileBeside> oldBeside_;
};

// The fixed name that a replacement takes in the target's folder: a dot file,
// so that no DOS name reaches it.
std::string replacementName(const std::string& target);

// Where a program was stopped with a replacement of the host file under
// way (its old file the marked one, its new content `placed`): its old file,
// beside the file under a replacement's name, tells that the replacement
// was put in place; where the new content is in place still, what the old
// file's writers appended and the file in place does not hold yet goes to
// its end, and the old file is removed, and where another file took the
// place since, it is kept. New content that was never put in place is
// removed. Anything else there is left as it is.
struct StoppedExchange {
  int error = 0;
  bool made = false;  // its old file stands there: the replacement was put in place
  std::string kept;   // the old file's host path, kept where another file took the place since
};
StoppedExchange carryOverStopped(const std::optional<TrustedEntry>& where, const dos::ReadMark& old,
                                 dos::FileId placed);
// Whether the old file marked stands beside the file under a replacement's
// name (its replacement was put in place), as carryOverStopped tells, with
// nothing changed.
bool oldFileStandsBeside(const std::optional<TrustedEntry>& where, const dos::ReadMark& old);

// Whether the open file begins with the marked data (what follows it does
// not count): 0, changedSinceRead, or the errno of a read that failed.
int beginsWith(int fd, const dos::ReadMark& mark);

}  // namespace quorin::host
