// Sequential file services: text files opened under numbers 1 to 255, read
// line by line, written text by text, each with one buffer (64 KiB, or 512
// bytes for a file opened to append to).
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/dos/dos_name.h"
#include "runtime/text.h"

namespace quorin {

struct NormalisedPath {
  Text fullPath;
  bool pattern = false;
};

NormalisedPath normalisePath(const Text& path);
// The same, into an answer whose room is used again (a deletion of each of
// thousands of games).
void normalisePathInto(const Text& path, PathNormalisation& full);
void checkNotOpen(std::string_view fullPath);
// Up to count bytes from the start of the file at the path, as they are on
// disk; empty when it cannot be read. For the words that explain a failure:
// it never raises.
std::string startOfFile(const Text& path, std::size_t count);
// The same from a position of the file on (empty from past its end).
std::string bytesOfFile(const Text& path, std::int64_t from, std::size_t count);
void openFile(const Text& mode, Integer number, const Text& path);
void closeFile(Integer number);
// Closes the file without writing out what waits in its buffer; a new
// content it was preparing is dropped, and the file stays as it was.
void abandonFile(Integer number);
Integer atEndOfFile(Integer number);
void readLine(Integer number, Text& line);
// The next line when there is one, as atEndOfFile and then readLine find
// it, in one call and without a text of its own (a loop over a file of
// thousands of lines): false at the end. The view holds until the next
// read of any file; a table keeps the line in its own room.
bool nextLineIfAny(Integer number, std::string_view& line);
// The length of an input file's data (its closing 1Ah bytes left out) as it
// was found when the file was opened, for a table to make room for its
// lines at once; -1 where it could not be told.
std::int64_t dataLengthAtOpen(Integer number);
// Whether an input file ended, when it was opened, in the middle of a line
// that another program held it open to write, past the wait for its end.
bool endsInAWritersLine(Integer number);
void writeText(Integer number, const Text& text);
void writeLine(Integer number, const Text& text);
// The same for bytes that are no text of their own (a table's line, a line
// made in a buffer kept from line to line).
void writeBytes(Integer number, std::string_view bytes);
void writeLineBytes(Integer number, std::string_view bytes);
// Writes out what waits in the buffer of a file open for writing, so that
// it is in the host file now; the file stays open and its bytes are the
// same as without it.
void flushFile(Integer number);
// writeBytes and then flushFile, in one call: a line that must be on record
// at once (before a deletion).
void writeBytesOut(Integer number, std::string_view bytes);
// Whether a file is open under the number (one whose write failed is not).
bool isFileOpen(Integer number);
// flushFile, and then the file's bytes on the disk itself, so that a power
// cut leaves at least them; the file's length then. 61 where the disk has no
// room, 57 where the device fails, 75 for any other failure, naming the file.
std::int64_t makeFileDurable(Integer number);
// What identifies a file and its content as the program read it: the file
// (its device and inode), its length, and its data's length and hash.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t fileLength = 0;
  std::int64_t dataLength = 0;
  std::uint64_t dataHash = 0;
};
// The identity of the file at the path as it was last read to its end;
// nullopt when it was not.
std::optional<FileIdentity> identityAsRead(const Text& path);
// The device and inode of the file open under the number (of a file open
// for output, the new content's, which takes the old one's place at the
// close); the lengths and the hash are left 0.
FileIdentity identityOfOpen(Integer number);
// Takes the group's and every other user's right to write the file open
// under the number.
void keepOwnersToWrite(Integer number);

// Start-up routine of the file services: puts the closing of every open file
// into the end list.
void startFiles();

}  // namespace quorin
