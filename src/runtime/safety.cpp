/*
 * Wraps the file and folder checks, locks and replacements of dos::safety() as services that
 * report failure as run errors. A service typically makes the full path, notes the subject in the
 * user's own spelling, asks the layer below and translates its answer. The subject is noted before
 * that call, so that it is in place when the answer raises an error. Services that call
 * normaliseDosPath look at its error themselves and return quietly when there is no full path. No
 * state is kept here; locks and leftover files are the business of dos::safety().
 */
#include "runtime/safety.h"

#include <string>

#include "runtime/call_site.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_name.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/printable.h"

namespace quorin {
namespace {

// A file's own lock, which writers of it may take before they append (and
// so may any user who may read it), is waited for only a moment.
constexpr int courtesyLockWaitMs = 500;

// The subject of a service that works on the folder of a path: the folder
// as the user wrote it.
void noteFolder(const Text& path, std::string_view fullPath, std::string_view folderWords) {
  // A bare name such as NEW.TXT has no folder part, so "." stands for the folder as written, while
  // the full path still supplies the real one.
  const PathSplit folder = splitAtLastSeparator(path.view());
  const PathSplit fullFolder = splitAtLastSeparator(fullPath);
  noteSubject(folderWords, folder.hasSeparator ? folder.directory : ".", fullFolder.directory);
}

// The answer of a check on a file: 76 a missing folder, 53 a missing file,
// 75 any other refusal.
void raiseUnlessOk(dos::ErrorCode answer) {
  // The two particular codes are tested first, because the last test takes any code but ok and
  // would turn them into 75 as well.
  if (answer == dos::ErrorCode::pathNotFound) raiseRunError(RunError::pathNotFound);
  if (answer == dos::ErrorCode::fileNotFound) raiseRunError(RunError::fileNotFound);
  if (answer != dos::ErrorCode::ok) raiseRunError(RunError::pathFileAccessError);
}

}  // namespace

// Hands down what was recorded when the file was read: which file it was (device and inode), its
// two lengths and the hash of its data. A file that has since gone raises 53, and a missing folder
// 76.
void checkBeginsAsRead(const Text& path, const FileIdentity& identity) {
  QUORIN_SERVICE_ENTRY;
  const NormalisedPath full = normalisePath(path);
  noteSubject({}, path.view(), full.fullPath.view());
  const dos::ReadMark mark{{identity.device, identity.inode},
                           identity.fileLength,
                           identity.dataLength,
                           identity.dataHash};
  raiseUnlessOk(dos::safety().checkBeginsAsRead(std::string(full.fullPath.view()), mark));
}

// Both identities matter, but differently: the list as read goes down with its lengths and hash,
// the placed one as device and inode only, so its content plays no part in the request. The result
// is the layer's own `made` flag.
bool carryOverStopped(const Text& path, const FileIdentity& read, const FileIdentity& placed) {
  QUORIN_SERVICE_ENTRY;
  const NormalisedPath full = normalisePath(path);
  noteSubject({}, path.view(), full.fullPath.view());
  const dos::ReadMark old{
      {read.device, read.inode}, read.fileLength, read.dataLength, read.dataHash};
  const dos::Safety::StoppedReplacement found = dos::safety().carryOverStopped(
      std::string(full.fullPath.view()), old, {placed.device, placed.inode});
  if (found.code != dos::ErrorCode::ok) raiseRunError(RunError::pathFileAccessError);
  // An old list that is kept is no failure: the run warns and goes on. Its name passes through
  // printable because it comes from the disk and may hold control bytes.
  if (!found.kept.empty()) {
    reportWarning("the old list " + printable(found.kept) +
                  " that a stopped run left is kept: the list was replaced by another run "
                  "since, and lines appended to the old one late may not be in it");
  }
  return found.made;
}

// Returns false when the name is already taken, which is an ordinary answer for the caller to act
// on; other failures raise.
bool createPrivateWith(const Text& path, std::string_view content) {
  QUORIN_SERVICE_ENTRY;
  const NormalisedPath full = normalisePath(path);
  noteSubject({}, path.view(), full.fullPath.view());
  dos::Files& dos = dos::files();
  const dos::ErrorCode made =
      dos::safety().createPrivate(std::string(full.fullPath.view()), content);
  if (made == dos::ErrorCode::ok) return true;
  if (made == dos::ErrorCode::fileExists) return false;
  if (made == dos::ErrorCode::pathNotFound) raiseRunError(RunError::pathNotFound);
  // The returned code does not tell a full disk from other refusals, so the extended error is
  // asked, with no other file call in between.
  if (dos.extendedError() == dos::extended::noDirectoryEntry) raiseRunError(RunError::diskFull);
  raiseRunError(RunError::pathFileAccessError);
}

// Purely a question: the answer comes back as a bool, and since no error is raised from it, no
// subject is noted.
bool replacedBeside(const Text& path, const FileIdentity& read) {
  QUORIN_SERVICE_ENTRY;
  const NormalisedPath full = normalisePath(path);
  const dos::ReadMark old{
      {read.device, read.inode}, read.fileLength, read.dataLength, read.dataHash};
  return dos::safety().replacedBeside(std::string(full.fullPath.view()), old);
}

void checkReplaceable(const Text& path) {
  QUORIN_SERVICE_ENTRY;
  const NormalisedPath full = normalisePath(path);
  noteSubject({}, path.view(), full.fullPath.view());
  raiseUnlessOk(dos::safety().checkReplaceable(std::string(full.fullPath.view())));
}

void checkFolderReadable(const Text& path, std::string_view folderWords) {
  QUORIN_SERVICE_ENTRY;
  // A path that has no full path is left to whoever uses it next, to be
  // refused there as ever.
  const PathNormalisation full = normaliseDosPath(path.view(), dos::files());
  if (full.error != PathError::none) return;
  noteFolder(path, full.fullPath, folderWords);
  // The full path goes down whole, file name included; only the noted subject is cut to its
  // folder. Codes other than ok and pathNotFound, fileNotFound among them, become 75 here, unlike
  // in raiseUnlessOk.
  const dos::ErrorCode answer = dos::safety().checkFolder(full.fullPath);
  if (answer == dos::ErrorCode::pathNotFound) raiseRunError(RunError::pathNotFound);
  if (answer != dos::ErrorCode::ok) raiseRunError(RunError::pathFileAccessError);
}

void checkUnsharedFolder(const Text& path, std::string_view folderWords) {
  QUORIN_SERVICE_ENTRY;
  const NormalisedPath full = normalisePath(path);
  noteFolder(path, full.fullPath.view(), folderWords);
  // True is the bad answer here: a shared folder is refused with 75.
  if (dos::safety().sharedFolder(std::string(full.fullPath.view()))) {
    raiseRunError(RunError::pathFileAccessError);
  }
}

// folderWords does two jobs. Empty, it makes the path itself the subject and asks about a file;
// given, it makes the folder the subject and sets the folder flag. A caller that wants the folder
// checked must therefore pass words for it.
void checkRunnersOwn(const Text& path, std::string_view folderWords) {
  QUORIN_SERVICE_ENTRY;
  const NormalisedPath full = normalisePath(path);
  if (folderWords.empty()) {
    noteSubject({}, path.view(), full.fullPath.view());
  } else {
    noteFolder(path, full.fullPath.view(), folderWords);
  }
  const bool folder = !folderWords.empty();
  if (dos::safety().checkRunnersOwn(std::string(full.fullPath.view()), folder) !=
      dos::ErrorCode::ok) {
    raiseRunError(RunError::pathFileAccessError);
  }
}

void checkParentsRunnersOwn(const Text& path, std::string_view folderWords) {
  QUORIN_SERVICE_ENTRY;
  const NormalisedPath full = normalisePath(path);
  noteFolder(path, full.fullPath.view(), folderWords);
  // Any answer but ok ends in 75, so a missing parent is not told apart from one with the wrong
  // owner.
  if (dos::safety().checkParentsRunnersOwn(std::string(full.fullPath.view())) !=
      dos::ErrorCode::ok) {
    raiseRunError(RunError::pathFileAccessError);
  }
}

void holdFolderOf(const Text& path, std::string_view folderWords, int waitMs) {
  QUORIN_SERVICE_ENTRY;
  // A path without a full path, or whose folder is missing, is left to
  // whoever uses it next, to be refused there as ever.
  const PathNormalisation full = normaliseDosPath(path.view(), dos::files());
  if (full.error != PathError::none) return;
  noteFolder(path, full.fullPath, folderWords);
  const dos::ErrorCode answer = dos::safety().holdFolder(full.fullPath, waitMs);
  // pathNotFound returns as if all were well, with no lock to count on; every other failure, after
  // a wait of up to waitMs, is a refusal.
  if (answer != dos::ErrorCode::ok && answer != dos::ErrorCode::pathNotFound) raiseRefusal();
}

void holdFolderAcrossHosts(const Text& lockPath, std::string_view folderWords, int waitMs,
                           bool create) {
  QUORIN_SERVICE_ENTRY;
  const NormalisedPath full = normalisePath(lockPath);
  noteFolder(lockPath, full.fullPath.view(), folderWords);
  const dos::ErrorCode answer =
      dos::safety().holdAcrossHosts(std::string(full.fullPath.view()), waitMs, create);
  // Stricter than holdFolderOf: a missing folder is refused here too, so a normal return means
  // that the layer below answered ok.
  if (answer != dos::ErrorCode::ok) raiseRefusal();
}

void holdFile(const Text& path) {
  QUORIN_SERVICE_ENTRY;
  const PathNormalisation full = normaliseDosPath(path.view(), dos::files());
  // A name with wildcards stands for no single file, so there is nothing to lock.
  if (full.error != PathError::none || full.pattern) return;
  noteSubject({}, path.view(), full.fullPath);
  const dos::ErrorCode answer = dos::safety().holdFile(full.fullPath, courtesyLockWaitMs);
  // Only accessDenied stops the run. Any other answer is passed over, so callers must not take a
  // normal return as proof that the lock is held.
  if (answer == dos::ErrorCode::accessDenied) raiseRefusal();
}

// Takes no path: which files are to go is known to dos::safety() alone, and no result is looked
// at.
void removeReplacedFiles() {
  QUORIN_SERVICE_ENTRY;
  dos::safety().removeReplacedFiles();
}

void makeFolderDurable(const Text& path, std::string_view folderWords) {
  QUORIN_SERVICE_ENTRY;
  const NormalisedPath full = normalisePath(path);
  noteFolder(path, full.fullPath.view(), folderWords);
  if (dos::safety().makeFolderDurable(std::string(full.fullPath.view())) == dos::ErrorCode::ok) {
    return;
  }
  // The extended error is read straight after the failed call, as in createPrivateWith, so that a
  // lack of room is reported as a full disk and not as 75.
  const bool noRoom = dos::files().extendedError() == dos::extended::noDirectoryEntry;
  raiseRunError(noRoom ? RunError::diskFull : RunError::pathFileAccessError);
}

}  // namespace quorin
