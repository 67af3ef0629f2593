#include "runtime/files.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/call_site.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_name.h"
#include "runtime/errors.h"
#include "runtime/safety.h"

namespace quorin {
namespace {

enum class Mode : std::uint8_t { Input, Output, Append };

// A whole file read or written (the list, the listing, the configuration)
// moves in large blocks, with few calls of the system; a file appended to
// (the log) keeps small ones, its lines written out as they come.
constexpr std::size_t diskBufferSize = 64 * 1024;
constexpr std::size_t appendBufferSize = 512;
constexpr std::uint8_t endOfData = 0x1A;
constexpr std::int64_t appendLookBack = 128;
// A file open for appending (the run log) is held for one program at a time;
// another run waits this long for it (a run takes well under a second).
constexpr int appendLockWaitMs = holdWaitMs;

// A file's buffer. Its bytes are read only where they were filled, so it is
// not cleared when it is made: a disk file's is 64 KiB.
class FileBuffer {
 public:
  void makeRoom(std::size_t size) {
    bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    size_ = size;
  }
  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::uint8_t& operator[](std::size_t at) { return bytes_[at]; }
  std::uint8_t operator[](std::size_t at) const { return bytes_[at]; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

struct OpenFileEntry {
  Integer number = 0;
  Mode mode = Mode::Input;
  SharedSubject subject;  // the path as the program gave it, and its full path
  std::string fullPath;
  dos::Handle handle = -1;
  bool characterDevice = false;
  bool endsInAWritersLine = false;  // an input file, as it was opened
  FileBuffer buffer;
  std::size_t bytesInBuffer = 0;
  std::size_t bufferPosition = 0;  // reading: next byte; writing: bytes waiting
  bool dataLeft = true;
  // Reading a disk file: the bytes of its data not yet in the buffer; -1
  // where its length cannot be told (read to its end).
  std::int64_t unread = -1;
  dos::ReadContent read;  // reading a disk file: its length, its data read so far
};

// What the program read of each file that it read to its end, by full
// path: a replacement of that file later carries over what was appended to
// it since, and is refused when it was changed in any other way.
std::vector<std::pair<std::string, dos::ReadContent>> readWhole;

auto readWholeOf(const std::string& fullPath) {
  return std::find_if(readWhole.begin(), readWhole.end(),
                      [&fullPath](const auto& read) { return read.first == fullPath; });
}

bool wasReadWhole(const std::string& fullPath) {
  return readWholeOf(fullPath) != readWhole.end();
}

std::optional<dos::ReadContent> takeReadContent(const std::string& fullPath) {
  const auto known = readWholeOf(fullPath);
  if (known == readWhole.end()) return std::nullopt;
  const dos::ReadContent read = known->second;
  readWhole.erase(known);
  return read;
}

// In the order the files were opened: the end list closes them in this order.
std::vector<OpenFileEntry> fileTable;
// The handle of a file being opened or closed, dropped on a device failure.
dos::Handle handleInTransit = -1;

OpenFileEntry* findEntry(Integer number) {
  const auto found = std::find_if(fileTable.begin(), fileTable.end(),
                                  [number](const OpenFileEntry& e) { return e.number == number; });
  return found == fileTable.end() ? nullptr : &*found;
}

void forget(Integer number) {
  std::erase_if(fileTable, [number](const OpenFileEntry& e) { return e.number == number; });
}

// The entry of a file number, when it is one and open.
OpenFileEntry* entryNumbered(Integer number) {
  return number >= 1 && number <= 255 ? findEntry(number) : nullptr;
}

OpenFileEntry& openEntry(Integer number) {
  OpenFileEntry* entry = entryNumbered(number);
  if (entry == nullptr) raiseRunError(RunError::badFileNameOrNumber);
  noteSharedSubject(entry->subject);
  return *entry;
}

void dropFileInTransit() {
  if (handleInTransit < 0) return;
  dos::safety().discard(handleInTransit);
  std::erase_if(fileTable, [](const OpenFileEntry& e) { return e.handle == handleInTransit; });
  handleInTransit = -1;
}

dos::Access accessFor(Mode mode) {
  switch (mode) {
    case Mode::Input:
      return dos::Access::read;
    case Mode::Output:
      return dos::Access::write;
    case Mode::Append:
      return dos::Access::append;
  }
  return dos::Access::read;
}

// The error for "any other answer" of an open, by mode.
RunError otherAnswerError(Mode mode) {
  switch (mode) {
    case Mode::Input:
      return RunError::fileNotFound;
    case Mode::Output:
      return RunError::tooManyFiles;
    case Mode::Append:
      return RunError::pathFileAccessError;
  }
  return RunError::pathFileAccessError;
}

// Opens an existing file; what the first open answers decides (the open table).
// Returns -1 when the file is missing and is to be created.
dos::Handle openExisting(const std::string& fullPath, Mode mode, bool afterCreate) {
  dos::Files& dos = dos::files();
  const dos::Result<dos::Handle> opened = dos.open(fullPath, accessFor(mode));
  switch (opened.code) {
    case dos::ErrorCode::ok:
      return opened.value;
    case dos::ErrorCode::fileNotFound:
      if (mode == Mode::Input) raiseRunError(RunError::fileNotFound);
      if (afterCreate) raiseRunError(otherAnswerError(mode));
      return -1;
    case dos::ErrorCode::pathNotFound:
      raiseRunError(RunError::pathNotFound);
    case dos::ErrorCode::accessDenied:
      if (mode == Mode::Append) {
        const dos::Result<dos::Handle> writeOnly = dos.open(fullPath, dos::Access::write);
        if (writeOnly.ok()) {
          dos.close(writeOnly.value);
          raiseRunError(RunError::pathFileAccessError);
        }
        if (writeOnly.code != dos::ErrorCode::accessDenied)
          raiseRunError(RunError::pathFileAccessError);
      }
      raiseRefusal();
    default:
      raiseRunError(otherAnswerError(mode));
  }
}

// A file read whole, opened to be replaced: it is only read (what is
// written goes to its new content), and it is never made anew.
dos::Handle openToReplace(const std::string& fullPath) {
  const dos::Result<dos::Handle> opened = dos::files().open(fullPath, dos::Access::read);
  switch (opened.code) {
    case dos::ErrorCode::ok:
      return opened.value;
    case dos::ErrorCode::fileNotFound:
      raiseRunError(RunError::fileNotFound);
    case dos::ErrorCode::pathNotFound:
      raiseRunError(RunError::pathNotFound);
    case dos::ErrorCode::accessDenied:
      raiseRefusal();
    default:
      raiseRunError(RunError::pathFileAccessError);
  }
}

dos::Handle createAndOpen(const std::string& fullPath, Mode mode) {
  dos::Files& dos = dos::files();
  // A file opened for appending is created without emptying it: a file that
  // another run made since this one looked keeps its lines.
  const dos::Existing existing =
      mode == Mode::Append ? dos::Existing::keep : dos::Existing::truncate;
  const dos::Result<dos::Handle> created = dos.create(fullPath, dos::FinalLink::follow, existing);
  if (!created.ok()) {
    if (created.code == dos::ErrorCode::accessDenied) {
      const bool noEntry = dos::machine().version().major < 3 ||
                           dos.extendedError() == dos::extended::noDirectoryEntry;
      raiseRunError(noEntry ? RunError::tooManyFiles : RunError::pathFileAccessError);
    }
    if (created.code == dos::ErrorCode::fileNotFound) raiseRunError(RunError::fileNotFound);
    raiseRunError(mode == Mode::Output ? RunError::tooManyFiles : RunError::pathFileAccessError);
  }
  dos.close(created.value);
  return openExisting(fullPath, mode, true);
}

// Reads the bytes at a position of the file into the span, as many as it
// holds: the count read (fewer at the end of the file), or nullopt when a
// read fails. The file is left after what was read.
std::optional<std::size_t> readAt(const OpenFileEntry& entry, std::int64_t position,
                                  std::span<std::uint8_t> bytes) {
  dos::Files& dos = dos::files();
  dos.seek(entry.handle, position, dos::Origin::start);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const dos::Result<std::size_t> read = dos.read(entry.handle, bytes.subspan(got));
    if (!read.ok()) return std::nullopt;
    if (read.value == 0) break;
    got += read.value;
  }
  return got;
}

// A file whose last line was cut (a run killed in the middle of writing it)
// takes what is appended on a line of its own: a line end goes first.
void startOnAFreshLine(OpenFileEntry& entry, std::int64_t position) {
  if (position == 0) return;
  std::array<std::uint8_t, 1> last{};
  const std::optional<std::size_t> read = readAt(entry, position - 1, last);
  dos::files().seek(entry.handle, position, dos::Origin::start);
  if (read != 1 || last[0] == '\n') return;
  entry.buffer[0] = '\r';
  entry.buffer[1] = '\n';
  entry.bufferPosition = 2;
}

// Writing starts at the first 1Ah among the last 128 bytes, else at the end:
// the file is cut at that mark, as each write goes to the file's end.
void positionForAppend(OpenFileEntry& entry) {
  dos::Files& dos = dos::files();
  const std::int64_t length = dos.seek(entry.handle, 0, dos::Origin::end).value;
  std::int64_t position = length;
  if (length > 0) {
    const std::int64_t tailStart = std::max<std::int64_t>(0, length - appendLookBack);
    std::array<std::uint8_t, appendLookBack> tail{};
    const auto wanted = static_cast<std::size_t>(length - tailStart);
    const std::size_t got = readAt(entry, tailStart, std::span(tail).first(wanted)).value_or(0);
    const auto mark =
        std::find(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(got), endOfData);
    if (mark != tail.begin() + static_cast<std::ptrdiff_t>(got)) {
      position = tailStart + (mark - tail.begin());
    }
  }
  dos.seek(entry.handle, position, dos::Origin::start);
  if (position < length) dos.write(entry.handle, {});
  startOnAFreshLine(entry, position);
}

[[noreturn]] void raiseTransferFailure(const OpenFileEntry& entry, RunError diskError) {
  raiseRunError(entry.characterDevice ? RunError::deviceIoError : diskError);
}

// The file is dropped with what it was preparing: a replacement that missed
// a block is never put in the old file's place.
void drop(OpenFileEntry& entry) {
  const Integer number = entry.number;
  dos::safety().discard(entry.handle);
  forget(number);
}

// The bytes go to the host file now; returns only once they all went.
void sendOut(OpenFileEntry& entry, std::span<const std::uint8_t> waiting) {
  dos::Result<std::size_t> written;
  try {
    written = dos::files().write(entry.handle, waiting);
  } catch (const RaisedError&) {
    // A device failure, raised by the critical-error handler.
    if (entry.mode == Mode::Output) drop(entry);
    throw;
  }
  const RunError diskError = written.ok() ? RunError::diskFull : RunError::pathFileAccessError;
  const RunError error = entry.characterDevice ? RunError::deviceIoError : diskError;
  if (written.ok() && written.value == waiting.size()) return;
  if (!written.ok() && entry.mode != Mode::Output) raiseRunError(error);
  drop(entry);
  raiseRunError(error);
}

void writeOut(OpenFileEntry& entry) {
  sendOut(entry, {entry.buffer.data(), entry.bufferPosition});
  entry.bufferPosition = 0;
}

void putBytes(OpenFileEntry& entry, std::string_view bytes) {
  if (!entry.characterDevice) {
    // Runs at a time into the buffer, which goes out whenever it is full.
    while (!bytes.empty()) {
      if (entry.bufferPosition == entry.buffer.size()) writeOut(entry);
      const std::size_t room = entry.buffer.size() - entry.bufferPosition;
      const std::size_t taken = std::min(room, bytes.size());
      std::memcpy(entry.buffer.data() + entry.bufferPosition, bytes.data(), taken);
      entry.bufferPosition += taken;
      bytes.remove_prefix(taken);
    }
    return;
  }
  // A character device: 1Ah is dropped, and its one-byte buffer goes out at
  // once, so that nothing waits for a close.
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte == endOfData) continue;
    entry.buffer[0] = byte;
    entry.bufferPosition = 1;
    writeOut(entry);
  }
}

OpenFileEntry& writableEntry(Integer number) {
  OpenFileEntry& entry = openEntry(number);
  if (entry.mode == Mode::Input) raiseRunError(RunError::badFileMode);
  return entry;
}

// Reads the next block into the buffer, once the buffer is used up; false
// at the end of the data.
bool readNextBlock(OpenFileEntry& entry) {
  std::span<std::uint8_t> room(entry.buffer.data(), entry.buffer.size());
  if (entry.unread >= 0) {
    room = room.first(static_cast<std::size_t>(std::min<std::int64_t>(entry.unread, room.size())));
  }
  const dos::Result<std::size_t> read =
      room.empty() ? dos::Result<std::size_t>{} : dos::files().read(entry.handle, room);
  if (!read.ok()) raiseTransferFailure(entry, RunError::pathFileAccessError);
  if (read.value == 0) {
    entry.dataLeft = false;
    return false;
  }
  entry.bytesInBuffer = read.value;
  entry.bufferPosition = 0;
  if (entry.unread >= 0) {
    entry.unread -= static_cast<std::int64_t>(read.value);
    entry.read.data.add(room.first(read.value));
  }
  return true;
}

// Whether a byte of the data is waiting in the buffer as it stands.
inline bool byteInBuffer(const OpenFileEntry& entry) {
  return entry.dataLeft && entry.bufferPosition < entry.bytesInBuffer;
}

// Whether a byte is waiting in the buffer, reading the next block when the
// buffer is used up; false at the end of the data.
inline bool byteWaiting(OpenFileEntry& entry) {
  return byteInBuffer(entry) || (entry.dataLeft && readNextBlock(entry));
}

// The next byte of the file's data, or -1 at the end of its data.
int readByte(OpenFileEntry& entry) {
  if (!byteWaiting(entry)) return -1;
  return entry.buffer[entry.bufferPosition++];
}

// The file's length and the length of its data: the 1Ah bytes that end the
// file, as DOS editors write them, are no part of its data. A 1Ah with data
// after it is a byte like any other: a list line that holds one keeps it,
// and the lines after it. The data's length is -1 when the file's length
// cannot be told. Leaves the file at its start.
struct Lengths {
  std::int64_t file = 0;
  std::int64_t data = -1;
};
Lengths lengthsOf(const OpenFileEntry& entry) {
  dos::Files& dos = dos::files();
  const dos::Result<std::int64_t> end = dos.seek(entry.handle, 0, dos::Origin::end);
  if (!end.ok()) return {};
  std::int64_t length = end.value;
  std::array<std::uint8_t, appendLookBack> tail{};
  while (length > 0) {
    const std::int64_t from = std::max<std::int64_t>(0, length - appendLookBack);
    const auto wanted = static_cast<std::size_t>(length - from);
    const std::size_t got = readAt(entry, from, std::span(tail).first(wanted)).value_or(0);
    if (got < wanted) break;  // shorter than it said: read what there is
    const auto last = std::find_if(tail.rend() - static_cast<std::ptrdiff_t>(got), tail.rend(),
                                   [](std::uint8_t byte) { return byte != endOfData; });
    if (last != tail.rend()) {
      length = from + (tail.rend() - last);
      break;
    }
    length = from;
  }
  dos.seek(entry.handle, 0, dos::Origin::start);
  return {end.value, length};
}

// The bytes that the line rules speak of, by value.
constexpr std::array<bool, 256> lineBytes() {
  std::array<bool, 256> table{};
  table[0x0D] = table[0x0A] = table[0x00] = true;
  return table;
}
constexpr std::array<bool, 256> lineRuleBytes = lineBytes();

// The high bit of each of eight bytes that is below 20h, where every byte
// the line rules speak of lies (a borrow may mark bytes above the first
// such byte too, never one below it).
std::uint64_t controlBytes(std::uint64_t eight) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highBits = 0x8080808080808080u;
  return (eight - ones * 0x20) & ~eight & highBits;
}

// How many bytes from the buffer position on are ordinary: no carriage
// return, line feed or NUL. Eight at a time while none of them is a control
// byte.
std::size_t ordinaryRun(const OpenFileEntry& entry) {
  const std::array<bool, 256>& stops = lineRuleBytes;
  const std::uint8_t* const begin = entry.buffer.data() + entry.bufferPosition;
  const std::uint8_t* const end = entry.buffer.data() + entry.bytesInBuffer;
  const std::uint8_t* at = begin;
  for (std::uint64_t eight = 0; end - at >= 8; at += 8) {
    std::memcpy(&eight, at, sizeof eight);
    if (const std::uint64_t control = controlBytes(eight); control != 0) {
      // The first control byte: the lowest mark, where the first byte read is the lowest.
      if constexpr (std::endian::native == std::endian::little) at += std::countr_zero(control) / 8;
      break;
    }
  }
  while (at < end && !stops[*at]) ++at;
  return static_cast<std::size_t>(at - begin);
}

// The byte just read is delivered again by the next read.
void stepBack(OpenFileEntry& entry) {
  --entry.bufferPosition;
}

void closeEntry(OpenFileEntry& entry) {
  dos::Files& dos = dos::files();
  // Also when the end sequence closes it: a failure names the file.
  noteSharedSubject(entry.subject);
  if (entry.mode == Mode::Input && entry.read.dataLength >= 0 && !entry.dataLeft) {
    takeReadContent(entry.fullPath);
    readWhole.emplace_back(entry.fullPath, entry.read);
  }
  handleInTransit = entry.handle;
  if (entry.mode != Mode::Input && !entry.characterDevice) {
    try {
      writeOut(entry);
    } catch (const RaisedError&) {
      // A file whose close fails is dropped before the failure is raised.
      dropFileInTransit();
      throw;
    }
  }
  const dos::Handle handle = entry.handle;
  const bool device = entry.characterDevice;
  forget(entry.number);
  const dos::ErrorCode closed = dos.close(handle);
  handleInTransit = -1;
  if (closed != dos::ErrorCode::ok)
    raiseRunError(device ? RunError::deviceIoError : RunError::pathFileAccessError);
}

void closeAllFiles() {
  while (!fileTable.empty()) closeEntry(fileTable.front());
}

Mode modeOf(const Text& mode) {
  const char first = mode.empty() ? '\0' : mode.view().front();
  switch (first) {
    case 'I':
    case 'i':
      return Mode::Input;
    case 'O':
    case 'o':
      return Mode::Output;
    case 'A':
    case 'a':
      return Mode::Append;
    case 'R':
    case 'r':
    case 'B':
    case 'b':
      raiseRunError(RunError::advancedFeatureUnavailable);  // record and byte access
    default:
      raiseRunError(RunError::badFileMode);
  }
}

void setUpDevice(OpenFileEntry& entry) {
  entry.buffer.makeRoom(1);
  if (dos::files().setRawMode(entry.handle) != dos::ErrorCode::ok) {
    dropFileInTransit();
    raiseRunError(RunError::deviceIoError);
  }
  if (entry.mode == Mode::Append) entry.mode = Mode::Output;
}

void setUpDiskFile(OpenFileEntry& entry) {
  entry.buffer.makeRoom(entry.mode == Mode::Append ? appendBufferSize : diskBufferSize);
  if (entry.mode == Mode::Input) {
    entry.endsInAWritersLine = dos::safety().awaitLineEnd(entry.handle);
    const Lengths lengths = lengthsOf(entry);
    entry.unread = lengths.data;
    entry.read = {lengths.file,
                  lengths.data,
                  {},
                  dos::safety().identify(entry.handle).value_or(dos::FileId{})};
  }
  if (entry.mode == Mode::Append) {
    // Held for the program alone while it is open, so that two runs never
    // write over each other's lines: a file that another program holds is
    // a lock violation, refused as such.
    if (dos::safety().lock(entry.handle, appendLockWaitMs) != dos::ErrorCode::ok) {
      dropFileInTransit();
      raiseRefusal();
    }
    positionForAppend(entry);
  }
  // The old content stays whole until the close puts the new one in its
  // place; a file that cannot be replaced whole is not written at all.
  const std::optional<dos::ReadContent> read = takeReadContent(entry.fullPath);
  if (entry.mode == Mode::Output &&
      dos::safety().replaceOnClose(entry.handle, read) != dos::ErrorCode::ok) {
    dropFileInTransit();
    raiseRunError(RunError::pathFileAccessError);
  }
}

}  // namespace

void normalisePathInto(const Text& path, PathNormalisation& full) {
  QUORIN_SERVICE_ENTRY;
  normaliseDosPath(path.view(), dos::files(), full);
  if (full.error == PathError::none) return;
  // A path that has no full path is what failed: named, unless what the
  // caller works on names it already.
  if (currentSubject().written.empty()) noteSubject({}, path.view());
  if (full.error == PathError::badName) raiseRunError(RunError::badFileName);
  // A relative path: on a drive other than C:, or in a working folder that
  // has no DOS name.
  const std::string_view written = path.view();
  const bool otherDrive =
      written.size() >= 2 && written[1] == ':' && written[0] != 'C' && written[0] != 'c';
  raiseRunError(RunError::deviceUnavailable,
                otherDrive ? "cannot be reached: C: is the only drive"
                           : "cannot be reached: the working folder has no DOS name (a folder on "
                             "its path has no DOS form); run from a folder whose path has DOS "
                             "names, or give absolute paths");
}

NormalisedPath normalisePath(const Text& path) {
  QUORIN_SERVICE_ENTRY;
  PathNormalisation normalised;
  normalisePathInto(path, normalised);
  return {Text(std::move(normalised.fullPath)), normalised.pattern};
}

std::string startOfFile(const Text& path, std::size_t count) {
  QUORIN_SERVICE_ENTRY;
  return bytesOfFile(path, 0, count);
}

std::string bytesOfFile(const Text& path, std::int64_t from, std::size_t count) {
  QUORIN_SERVICE_ENTRY;
  const PathNormalisation full = normaliseDosPath(path.view(), dos::files());
  if (full.error != PathError::none) return {};
  dos::Files& dos = dos::files();
  const dos::Result<dos::Handle> opened = dos.open(full.fullPath, dos::Access::read);
  if (!opened.ok()) return {};
  if (from > 0 && !dos.seek(opened.value, from, dos::Origin::start).ok()) count = 0;
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const dos::Result<std::size_t> read = dos.read(
        opened.value, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + got, count - got));
    if (!read.ok() || read.value == 0) break;
    got += read.value;
  }
  dos.close(opened.value);
  bytes.resize(got);
  return bytes;
}

void checkNotOpen(std::string_view fullPath) {
  QUORIN_SERVICE_ENTRY;
  for (const OpenFileEntry& entry : fileTable) {
    if (entry.fullPath == fullPath) raiseRunError(RunError::fileAlreadyOpen);
  }
}

void openFile(const Text& modeText, Integer number, const Text& path) {
  QUORIN_SERVICE_ENTRY;
  noteSubject({}, path.view());
  const Mode mode = modeOf(modeText);
  if (path.empty()) raiseRunError(RunError::badFileNameOrNumber);
  const NormalisedPath full = normalisePath(path);
  const auto subject = std::make_shared<const Subject>(
      Subject{{}, std::string(path.view()), std::string(full.fullPath.view())});
  noteSharedSubject(subject);
  if (full.pattern) raiseRunError(RunError::badFileName);
  if (number < 1 || number > 255) raiseRunError(RunError::badFileNameOrNumber);
  if (findEntry(number) != nullptr) raiseRunError(RunError::fileAlreadyOpen);
  if (mode != Mode::Input) checkNotOpen(full.fullPath.view());

  const std::string fullPath(full.fullPath.view());
  // A file read whole is written back over itself, never made anew: one
  // gone since it was read (its name now leading elsewhere) is not found.
  const bool readBefore = mode == Mode::Output && wasReadWhole(fullPath);
  dos::Handle handle = readBefore ? openToReplace(fullPath) : openExisting(fullPath, mode, false);
  if (handle < 0) handle = createAndOpen(fullPath, mode);

  OpenFileEntry entry;
  entry.number = number;
  entry.mode = mode;
  entry.subject = subject;
  entry.fullPath = fullPath;
  entry.handle = handle;
  entry.characterDevice = dos::files().deviceInfo(handle).characterDevice;
  fileTable.push_back(std::move(entry));
  handleInTransit = handle;
  OpenFileEntry& opened = fileTable.back();
  if (opened.characterDevice) {
    setUpDevice(opened);
  } else {
    setUpDiskFile(opened);
  }
  handleInTransit = -1;
}

void closeFile(Integer number) {
  QUORIN_SERVICE_ENTRY;
  OpenFileEntry* entry = findEntry(number);
  if (entry == nullptr) return;
  noteSharedSubject(entry->subject);
  closeEntry(*entry);
}

void abandonFile(Integer number) {
  QUORIN_SERVICE_ENTRY;
  OpenFileEntry* entry = findEntry(number);
  if (entry == nullptr) return;
  const dos::Handle handle = entry->handle;
  forget(number);
  dos::safety().discard(handle);
}

Integer atEndOfFile(Integer number) {
  // A byte waiting in an input file's buffer answers at once: nothing can
  // fail on the way.
  if (const OpenFileEntry* waiting = entryNumbered(number);
      waiting != nullptr && waiting->mode == Mode::Input && byteInBuffer(*waiting)) {
    return 0;
  }
  QUORIN_SERVICE_ENTRY;
  OpenFileEntry& entry = openEntry(number);
  if (entry.mode != Mode::Input) raiseRunError(RunError::badFileMode);
  if (readByte(entry) < 0) return -1;
  stepBack(entry);
  return 0;
}

namespace {

// The next line of an input file that has a byte waiting, by the line
// rules; a view of the buffer or of a string kept from line to line, which
// holds until the next read.
std::string_view takeLine(OpenFileEntry& entry) {
  // Nearly every line is ordinary bytes and its CR LF, all in the buffer:
  // seen where it stands.
  const std::size_t ordinary = ordinaryRun(entry);
  const std::size_t end = entry.bufferPosition + ordinary;
  if (end + 1 < entry.bytesInBuffer && entry.buffer[end] == 0x0D && entry.buffer[end + 1] == 0x0A &&
      ordinary < maxTextLength) {
    const std::string_view line(
        reinterpret_cast<const char*>(entry.buffer.data() + entry.bufferPosition), ordinary);
    entry.bufferPosition = end + 2;
    return line;
  }
  // Else gathered in a string kept from line to line.
  static std::string read;
  read.clear();
  // The NUL bytes dropped count toward the line's length all the same, so
  // that a file of NULs (a sparse file, a device) ends as a too long line.
  std::size_t dropped = 0;
  bool afterLineFeed = false;  // a carriage return right after line feeds stays in the line
  while (byteWaiting(entry)) {
    // A run of ordinary bytes is taken at once; the bytes that the rules
    // speak of, one by one.
    const std::size_t run = ordinaryRun(entry);
    if (run > 0) {
      if (read.size() + dropped + run >= maxTextLength) {
        raiseRunError(RunError::illegalFunctionCall);
      }
      read.append(reinterpret_cast<const char*>(entry.buffer.data() + entry.bufferPosition), run);
      entry.bufferPosition += run;
      afterLineFeed = false;
      continue;
    }
    const int byte = readByte(entry);
    if (byte < 0) break;
    if (byte == 0x0D && !afterLineFeed) {
      const int next = readByte(entry);
      if (next >= 0 && next != 0x0A) stepBack(entry);
      break;
    }
    if (read.size() + dropped + 1 >= maxTextLength) raiseRunError(RunError::illegalFunctionCall);
    if (byte == 0x00) {
      ++dropped;
      continue;
    }
    afterLineFeed = byte == 0x0A;
    read += static_cast<char>(byte);
  }
  return read;
}

// An input file's entry with a line waiting: reading past the end raises.
OpenFileEntry& entryWithLine(Integer number) {
  OpenFileEntry& entry = openEntry(number);
  if (entry.mode != Mode::Input) raiseRunError(RunError::inputPastEndOfFile);
  if (!byteWaiting(entry)) raiseRunError(RunError::inputPastEndOfFile);
  return entry;
}

}  // namespace

void readLine(Integer number, Text& line) {
  QUORIN_SERVICE_ENTRY;
  line.assign(takeLine(entryWithLine(number)));
}

bool nextLineIfAny(Integer number, std::string_view& line) {
  QUORIN_SERVICE_ENTRY;
  OpenFileEntry& entry = openEntry(number);
  if (entry.mode != Mode::Input) raiseRunError(RunError::badFileMode);
  if (!byteWaiting(entry)) return false;
  line = takeLine(entry);
  return true;
}

bool endsInAWritersLine(Integer number) {
  QUORIN_SERVICE_ENTRY;
  const OpenFileEntry* entry = findEntry(number);
  return entry != nullptr && entry->endsInAWritersLine;
}

std::int64_t dataLengthAtOpen(Integer number) {
  QUORIN_SERVICE_ENTRY;
  const OpenFileEntry& entry = openEntry(number);
  if (entry.mode != Mode::Input) raiseRunError(RunError::badFileMode);
  return entry.read.dataLength;
}

void writeText(Integer number, const Text& text) {
  QUORIN_SERVICE_ENTRY;
  writeBytes(number, text.view());
}

void writeBytes(Integer number, std::string_view bytes) {
  QUORIN_SERVICE_ENTRY;
  putBytes(writableEntry(number), bytes);
}

void writeLine(Integer number, const Text& text) {
  QUORIN_SERVICE_ENTRY;
  writeLineBytes(number, text.view());
}

void writeLineBytes(Integer number, std::string_view bytes) {
  QUORIN_SERVICE_ENTRY;
  OpenFileEntry& entry = writableEntry(number);
  // A line that fits in the buffer with its end goes in at once (a list of
  // thousands of lines is written so).
  if (!entry.characterDevice && entry.buffer.size() - entry.bufferPosition >= bytes.size() + 2) {
    std::uint8_t* const at = entry.buffer.data() + entry.bufferPosition;
    if (!bytes.empty())
      std::memcpy(at, bytes.data(), bytes.size());  // (an empty view may hold none)
    at[bytes.size()] = '\r';
    at[bytes.size() + 1] = '\n';
    entry.bufferPosition += bytes.size() + 2;
    return;
  }
  putBytes(entry, bytes);
  putBytes(entry, "\r\n");
}

void flushFile(Integer number) {
  QUORIN_SERVICE_ENTRY;
  OpenFileEntry& entry = writableEntry(number);
  if (!entry.characterDevice && entry.bufferPosition > 0) writeOut(entry);
}

void writeBytesOut(Integer number, std::string_view bytes) {
  QUORIN_SERVICE_ENTRY;
  OpenFileEntry& entry = writableEntry(number);
  // With nothing waiting before them, the bytes go out from where they
  // stand, in one write as the buffer's would.
  if (!entry.characterDevice && entry.bufferPosition == 0 && !bytes.empty()) {
    sendOut(entry, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return;
  }
  putBytes(entry, bytes);
  if (!entry.characterDevice && entry.bufferPosition > 0) writeOut(entry);
}

bool isFileOpen(Integer number) {
  QUORIN_SERVICE_ENTRY;
  return findEntry(number) != nullptr;
}

std::int64_t makeFileDurable(Integer number) {
  QUORIN_SERVICE_ENTRY;
  const OpenFileEntry& entry = writableEntry(number);
  noteSharedSubject(entry.subject);  // a failure names the file, whatever it came in
  flushFile(number);
  const dos::Result<std::int64_t> length = dos::safety().makeDurable(entry.handle);
  if (length.ok()) return length.value;
  const bool noRoom = dos::files().extendedError() == dos::extended::noDirectoryEntry;
  raiseRunError(noRoom ? RunError::diskFull : RunError::pathFileAccessError);
}

std::optional<FileIdentity> identityAsRead(const Text& path) {
  QUORIN_SERVICE_ENTRY;
  const std::string fullPath(normalisePath(path).fullPath.view());
  const auto known = readWholeOf(fullPath);
  if (known == readWhole.end()) return std::nullopt;
  const dos::ReadContent& read = known->second;
  return FileIdentity{read.file.device, read.file.inode, read.fileLength, read.dataLength,
                      read.data.value()};
}

FileIdentity identityOfOpen(Integer number) {
  QUORIN_SERVICE_ENTRY;
  const OpenFileEntry& entry = openEntry(number);
  const std::optional<dos::FileId> file = dos::safety().identify(entry.handle);
  if (!file) raiseRunError(RunError::deviceIoError);
  return FileIdentity{file->device, file->inode, 0, 0, 0};
}

void keepOwnersToWrite(Integer number) {
  QUORIN_SERVICE_ENTRY;
  const OpenFileEntry& entry = openEntry(number);
  if (dos::safety().keepOwnersToWrite(entry.handle) != dos::ErrorCode::ok) {
    raiseRunError(RunError::pathFileAccessError);
  }
}

void startFiles() {
  fileTable.clear();
  readWhole.clear();
  handleInTransit = -1;
  addToEndList(closeAllFiles);
  setDeviceFailureCleanup(dropFileInTransit);
}

}  // namespace quorin
