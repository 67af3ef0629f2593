// Sequential file services: text files opened under numbers 1 to 255, read
// line by line, written text by text, each with one buffer (64 KiB, or 512
// bytes for a file opened to append to).
#pragma once

#include "runtime/text.h"

namespace quorin {

struct NormalisedPath {
  Text fullPath;
  bool pattern = false;
};

NormalisedPath normalisePath(const Text& path);
void checkNotOpen(std::string_view fullPath);
void openFile(const Text& mode, Integer number, const Text& path);
void closeFile(Integer number);
Integer atEndOfFile(Integer number);
void readLine(Integer number, Text& line);
void writeText(Integer number, const Text& text);
void writeLine(Integer number, const Text& text);
// Writes out what waits in the buffer of a file open for writing, so that
// it is in the host file now; the file stays open and its bytes are the
// same as without it.
void flushFile(Integer number);
// Moves the reading of a disk file open for input to the start of its last
// line that begins with the lead (the start of its data when none does),
// looking back from the end of its data, so that the end of a long file is
// read without reading all of it.
void seekLastLineStarting(Integer number, const Text& lead);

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

// Holds the folder that holds the path's last component for this program
// alone until it ends: another program that holds it is waited for, then 70
// (as for a file held for appending). The words say what the folder is. A
// path that cannot be normalised, or whose folder is missing, passes.
void holdFolderOf(const Text& path, std::string_view folderWords);
// The same for the file itself (the advisory lock a writer of it may honour).
void holdFile(const Text& path);

// Start-up routine of the file services: puts the closing of every open file
// into the end list.
void startFiles();

}  // namespace quorin
