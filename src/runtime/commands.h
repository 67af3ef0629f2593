// File deletion and command execution: two services that hand work to DOS.
#pragma once

#include <functional>
#include <optional>

#include "runtime/errors.h"
#include "runtime/text.h"

namespace quorin {

// Deletes every file that the path matches; wildcards in the last component
// are matched by DOS.
void deleteFiles(const Text& path);
// The error deleteFiles would raise for the path, without deleting anything:
// none when it would delete (the preview's look at a removal).
std::optional<RunError> deletionRefusal(const Text& path);
// Raises what deleteFiles would raise for the path, naming it with the
// host's words, without deleting anything; tells whether another file
// would still answer to the name once it was deleted (a twin in another
// case), and raises 57 where its folder cannot be read to tell.
bool checkRemovable(const Text& path);
// Deletes the one file that a path without wildcards names, as deleteFiles
// does; `beforeUnlink` runs once every check that can refuse the deletion
// has passed, right before the unlink (what it raises ends the deletion
// there, nothing deleted). Tells whether another file still answers to the
// name (a twin in another case); 57, after the deletion, where its folder
// cannot be read to tell.
bool deleteGameFile(const Text& path, const std::function<void()>& beforeUnlink);
// Whether a file matches the path (a name that cannot be normalised raises
// as a deletion does).
bool fileExists(const Text& path);
// Whether no file answers to the path, told for certain: a folder that
// cannot be searched raises (76 when it is missing, else 75) instead of
// passing for one where the file is gone.
bool fileGone(const Text& path);

// Runs one command line (at most 124 characters) through the command
// interpreter and waits for it to end. Its own exit code is not looked at.
void runCommand(const Text& command);
// The exit code of the command that ran last: 0 when it went well; the
// interpreter that comes with this program ends a failed command with the
// number of its run-time error (76 a path not found, 61 a full disk, 57 a
// device that failed).
Integer commandReturnCode();
// Raises the run-time error of that exit code, naming what the command
// worked on.
[[noreturn]] void raiseCommandFailure(const Text& path, std::string_view words);

inline constexpr std::size_t maxCommandLength = 124;

// A file of this process's own in the current directory (QPnnnnnn.EXT),
// made where nothing was (a file already at a name is never touched: the
// next name is tried) and held for as long as the process runs; its name.
// The leftovers of processes that were killed are removed first.
Text createPrivateFile(const Text& extension);

}  // namespace quorin
