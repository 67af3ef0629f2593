// The rules that keep a run safe, as services: files made private and
// whole, the checks that let a run stop before it changes anything (the
// list's replacement, its folder, who owns what steers a run), the list's
// identity checked again, and the folders and files held while a run works.
#pragma once

#include <string_view>

#include "runtime/files.h"
#include "runtime/text.h"

namespace quorin {

// How long a folder or a file that another run holds is waited for (a run
// takes well under a second).
inline constexpr int holdWaitMs = 10'000;

// Makes the file, holding the content from its first moment, one that only
// its owner may read and write, where none is yet: false, and the file left
// as it is, where one is (61 where the disk has no room for it).
bool createPrivateWith(const Text& path, std::string_view content);

// 75, naming the path, when it no longer reaches the file identified or
// that file no longer begins with the data it had when it was read.
void checkBeginsAsRead(const Text& path, const FileIdentity& identity);
// Where a replacement of the file at the path (the file `placed`) was put
// in place by a run that was stopped before it had carried over what was
// appended to the old file (`read`, as that run read it), carries it over
// now; 75 naming the path where that fails.
// Whether that run's replacement was put in place (its old file still
// beside the list); an old file kept, where another file took the list's
// place since, is named on standard error (a warning).
bool carryOverStopped(const Text& path, const FileIdentity& read, const FileIdentity& placed);
// Whether so, with nothing changed (the preview's question).
bool replacedBeside(const Text& path, const FileIdentity& read);

// The checks that let a run stop before it changes anything:
// 75 when no replacement can be made beside the file (its folder takes no
// new files), so that its rewrite would fail;
void checkReplaceable(const Text& path);
// 76 when the folder that holds the path's last component does not exist,
// 75 when it cannot be read (a path that cannot be normalised passes); the
// words say what the folder is to the caller, for the diagnostic line;
void checkFolderReadable(const Text& path, std::string_view folderWords);
// 75 when that folder may be written by anyone (world-writable, sticky or
// not): another user could put a link where a file will be written. The
// words say what the folder is.
void checkUnsharedFolder(const Text& path, std::string_view folderWords);
// 75 when the folder that holds the path's last component (or, without
// folder words, the file itself, where it exists) is neither root's nor the
// runner's, or may be written by a group or another user: what steers a
// run may be changed by its runner alone.
void checkRunnersOwn(const Text& path, std::string_view folderWords = {});
// 75 when a folder above that folder may be changed by anyone but root and
// the runner (its owner, or a group or other users where it is not sticky):
// they could put another folder in its place.
void checkParentsRunnersOwn(const Text& path, std::string_view folderWords);

// Holds the folder that holds the path's last component for this program
// alone until it ends: another program that holds it is waited for, then 70
// (as for a file held for appending). The words say what the folder is. A
// path that cannot be normalised, or whose folder is missing, passes.
void holdFolderOf(const Text& path, std::string_view folderWords, int waitMs = holdWaitMs);
// The same through a lock file in that folder, which every run on every
// host that shares the folder takes (a network file system carries its
// lock to the other hosts): made where `create`, else a missing one passes.
void holdFolderAcrossHosts(const Text& lockPath, std::string_view folderWords,
                           int waitMs = holdWaitMs, bool create = true);
// The same for the file itself (the advisory lock a writer of it may honour).
void holdFile(const Text& path);

// The old content of each file replaced so far, which stays beside it until
// then, removed: once no record of the run's needs it.
void removeReplacedFiles();

// The names made and removed in the folder that holds the path's last
// component, on the disk itself (a power cut keeps them): 61 where the disk
// has no room, 57 where the device fails, else 75, naming the folder as the
// words say what it is.
void makeFolderDurable(const Text& path, std::string_view folderWords);

}  // namespace quorin
