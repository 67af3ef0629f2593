// The DOS operations: the machine that the run-time services rest on.
//
// Everything the services need from the platform passes through this one
// interface. The host implementation (runtime/host) provides it over POSIX;
// the test double provides it with a fixed clock, a chosen version and memory,
// and failures injected on demand. Nothing above this interface touches the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorin::dos {

// DOS error codes, as the operations answer them.
enum class Answer : std::uint8_t {
  ok = 0,
  invalidFunction = 1,
  fileNotFound = 2,
  pathNotFound = 3,
  noHandle = 4,
  accessDenied = 5,
  invalidHandle = 6,
  arenaDamaged = 7,
  notEnoughMemory = 8,
  badEnvironment = 10,
  badFormat = 11,
  noMoreFiles = 18,
};

// Extended error codes (function 59h) that the services look at.
namespace extended {
inline constexpr std::uint8_t sharingViolation = 0x20;
inline constexpr std::uint8_t lockViolation = 0x21;
inline constexpr std::uint8_t noDirectoryEntry = 0x52;
}  // namespace extended

struct Version {
  int major = 0;
  int minor = 0;
};

struct Date {
  int year = 1980;
  int month = 1;
  int day = 1;
};

struct Time {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

using Handle = int;
inline constexpr Handle standardInput = 0;
inline constexpr Handle standardOutput = 1;

enum class Access : std::uint8_t { read, write, readWrite };
enum class Origin : std::uint8_t { start, end };

template <typename T>
struct Result {
  Answer answer = Answer::ok;
  T value{};
  bool ok() const { return answer == Answer::ok; }
};

struct DeviceInfo {
  bool characterDevice = false;
  bool consoleInput = false;
  bool consoleOutput = false;
};

// File attributes, as a directory search reports and selects them.
namespace attribute {
inline constexpr std::uint8_t readOnly = 0x01;
inline constexpr std::uint8_t hidden = 0x02;
inline constexpr std::uint8_t system = 0x04;
inline constexpr std::uint8_t volumeLabel = 0x08;
inline constexpr std::uint8_t directory = 0x10;
}  // namespace attribute

struct DirectoryEntry {
  std::string name;  // DOS form: NAME.EXT
  std::uint8_t attributes = 0;
  std::uint64_t size = 0;
  Date date;
  Time time;
};

// The search buffer of a find-first / find-next sequence; it belongs to the caller.
struct SearchBuffer {
  std::vector<DirectoryEntry> matches;
  std::size_t next = 0;  // one past the current match
  const DirectoryEntry& current() const { return matches[next - 1]; }
};

// Device failures that reach the program through the critical-error mechanism.
enum class DeviceFailure : std::uint8_t {
  writeProtected,
  invalidUnit,
  notReady,
  outOfPaper,
  writeFault,
  mediaUnknown,
  other,
};

struct CriticalError {
  DeviceFailure failure = DeviceFailure::other;
  bool characterDevice = false;
};

enum class Fault : std::uint8_t { divide, overflow };

using FaultHandler = void (*)();
using CriticalErrorHandler = void (*)(const CriticalError&);

struct MemoryAnswer {
  Answer answer = Answer::ok;
  std::uint32_t largestFree = 0;  // paragraphs, with notEnoughMemory
};

struct CursorShape {
  int startLine = 6;
  int endLine = 7;
  bool hidden = false;
};

// The text display as the video service reports it. Rows and columns are 1-based.
struct VideoState {
  bool textModeOfSize = true;  // the display shows a text mode of rows x columns
  int rows = 25;
  int columns = 80;
  int cursorRow = 1;
  int cursorColumn = 1;
  CursorShape cursorShape;
};

class DosOperations {
 public:
  virtual ~DosOperations() = default;

  // Version, clock, process (30h, 2Ah, 2Ch, 4Ch).
  virtual Version version() = 0;
  virtual Date date() = 0;
  virtual Time time() = 0;
  [[noreturn]] virtual void terminate(int exitCode) = 0;
  virtual std::vector<std::string> environment() = 0;

  // Drives and directories (19h, 47h). Drive 0 is A:. The directory comes
  // without its leading backslash; nullopt when the drive's cannot be read.
  virtual int currentDrive() = 0;
  virtual std::optional<std::string> currentDirectory(int drive) = 0;

  // Handle-based files (3Ch, 3Dh, 3Eh, 3Fh, 40h, 42h, 44h, 59h).
  virtual Result<Handle> create(const std::string& fullPath) = 0;
  virtual Result<Handle> open(const std::string& fullPath, Access access) = 0;
  virtual Answer close(Handle handle) = 0;
  virtual Result<std::size_t> read(Handle handle, std::span<std::uint8_t> buffer) = 0;
  // A write of zero bytes cuts the file at the current position.
  virtual Result<std::size_t> write(Handle handle, std::span<const std::uint8_t> bytes) = 0;
  virtual Result<std::int64_t> seek(Handle handle, std::int64_t offset, Origin origin) = 0;
  virtual DeviceInfo deviceInfo(Handle handle) = 0;
  virtual Answer setRawMode(Handle handle) = 0;
  virtual std::uint8_t extendedError() = 0;

  // From now on what is written under the handle goes to a fresh file that
  // takes the old one's place whole when the handle is closed; until then the
  // old content stays as it was.
  virtual Answer replaceOnClose(Handle handle) = 0;
  // Closes the handle and drops whatever replacement it was preparing.
  virtual void discard(Handle handle) = 0;

  // Directory search and deletion (4Eh, 4Fh, 41h), free space.
  virtual Answer findFirst(const std::string& fullPattern, std::uint8_t attributes,
                           SearchBuffer& search) = 0;
  virtual Answer findNext(SearchBuffer& search) = 0;
  virtual Answer deleteFile(const std::string& fullPath) = 0;
  virtual std::uint64_t freeBytes(int drive) = 0;

  // Memory and child programs (4Ah, 4Bh). The program is a full DOS path, or
  // nullopt for the command interpreter that comes with this program. The
  // command tail is the text after the count byte, without its carriage return.
  virtual MemoryAnswer resizeMemory(std::uint32_t paragraphs) = 0;
  virtual Answer execute(const std::optional<std::string>& program,
                         const std::string& commandTail) = 0;

  // Console, keyboard, Ctrl-Break (06h, 0Ch, 07h, 33h).
  virtual void consoleOutput(std::uint8_t byte) = 0;
  virtual void flushKeyboard() = 0;
  virtual std::uint8_t waitKey() = 0;
  virtual void pause(int milliseconds) = 0;
  virtual bool breakChecking() = 0;
  virtual void setBreakChecking(bool on) = 0;

  // Interrupt vectors (35h, 25h) and the critical-error mechanism (24h, 0Dh).
  virtual FaultHandler setFaultHandler(Fault fault, FaultHandler handler) = 0;
  virtual CriticalErrorHandler setCriticalErrorHandler(CriticalErrorHandler handler) = 0;
  virtual void diskReset() = 0;

  // The video service: the text display's cells, cursor and mode.
  virtual VideoState videoState() = 0;
  virtual void setTextMode(int rows, int columns) = 0;  // clears; cursor to 1,1
  virtual void writeCell(int row, int column, std::uint8_t character, std::uint8_t attribute) = 0;
  // Scrolls rows top..bottom up by the given lines across the whole width,
  // blanking the rows that come in; 0 lines blanks them all.
  virtual void scrollUp(int top, int bottom, int lines, std::uint8_t attribute) = 0;
  virtual void setCursor(int row, int column) = 0;
  virtual void setCursorShape(const CursorShape& shape) = 0;
};

// The operations that the services use; bound once at program start.
DosOperations& operations();
void bindOperations(DosOperations& dos);

}  // namespace quorin::dos
