// The Files role: the DOS file table (handles, their reads, writes and
// seeks, device information), directory search, deletion, the current drive
// and directory, free space.
//
// On Linux every operation is real, over the host's file system as the DOS
// view of runtime/host maps it, except setRawMode (a no-op: the host passes
// bytes through unchanged) and extendedError (the host's last refusal, told
// as the nearest DOS code). The rules that keep a run safe are a role of
// their own (runtime/dos/safety.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dos/types.h"

namespace quorin::dos {

// `append`: read and write, every write going to the file's end as it is
// then, whatever another program did to the file since (cut it, wrote on).
enum class Access : std::uint8_t { read, write, readWrite, append };
// Whether a create follows a symbolic link that stands at the final name,
// and whether it empties a file that is there (3Ch does) or keeps it, for
// appending: two programs that create one file for appending never erase
// what the other wrote.
enum class FinalLink : std::uint8_t { follow, refuse };
// (none: only where nothing is yet, as 5Bh creates; fileExists otherwise).
enum class Existing : std::uint8_t { truncate, keep, none };
enum class Origin : std::uint8_t { start, end };

struct DeviceInfo {
  bool characterDevice = false;
  bool consoleInput = false;
  bool consoleOutput = false;
  // The stream of the systemd journal that started the program (the host's
  // JOURNAL_STREAM names it): its lines may begin with their priority.
  bool journalStream = false;
};

// File attributes, as a directory search reports and selects them.
namespace attribute {
inline constexpr std::uint8_t readOnly = 0x01;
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

class Files {
 public:
  virtual ~Files() = default;

  // Drives and directories (19h, 47h). Drive 0 is A:. The directory comes
  // without its leading backslash, as a view that holds until the current
  // directory changes; nullopt when the drive's cannot be read.
  virtual int currentDrive() = 0;
  virtual std::optional<std::string_view> currentDirectory(int drive) = 0;

  // Handle-based files (3Ch, 3Dh, 3Eh, 3Fh, 40h, 42h, 44h, 59h).
  virtual Result<Handle> create(const std::string& fullPath, FinalLink finalLink,
                                Existing existing) = 0;
  virtual Result<Handle> open(const std::string& fullPath, Access access) = 0;
  virtual ErrorCode close(Handle handle) = 0;
  virtual Result<std::size_t> read(Handle handle, std::span<std::uint8_t> buffer) = 0;
  // A write of zero bytes cuts the file at the current position.
  virtual Result<std::size_t> write(Handle handle, std::span<const std::uint8_t> bytes) = 0;
  virtual Result<std::int64_t> seek(Handle handle, std::int64_t offset, Origin origin) = 0;
  virtual DeviceInfo deviceInfo(Handle handle) = 0;
  virtual ErrorCode setRawMode(Handle handle) = 0;
  virtual std::uint8_t extendedError() = 0;

  // Directory search and deletion (4Eh, 4Fh, 41h), free space.
  virtual ErrorCode findFirst(const std::string& fullPattern, std::uint8_t attributes,
                              SearchBuffer& search) = 0;
  virtual ErrorCode findNext(SearchBuffer& search) = 0;
  virtual ErrorCode deleteFile(const std::string& fullPath) = 0;
  virtual std::uint64_t freeBytes(int drive) = 0;
};

// The bytes of a string, written under a handle.
inline Result<std::size_t> writeBytes(Files& files, Handle handle, std::string_view bytes) {
  return files.write(handle,
                     std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The priority of a line on standard error, as the kernel's logs number them.
enum class Priority : std::uint8_t { error = 3, warning = 4, info = 6 };

// Writes lines to standard error. Where that is the journal each line begins
// with its priority (<3>, <4>, <6>), so that journalctl -p finds it; elsewhere
// the lines go as they are.
inline void writeDiagnostic(Files& files, Priority priority, std::string_view lines) {
  if (!files.deviceInfo(standardError).journalStream) {
    writeBytes(files, standardError, lines);
    return;
  }
  const std::string mark = "<" + std::to_string(static_cast<int>(priority)) + ">";
  std::string marked;
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t end = std::min(lines.find('\n', start), lines.size() - 1);
    marked.append(mark).append(lines.substr(start, end + 1 - start));
    start = end + 1;
  }
  writeBytes(files, standardError, marked);
}

}  // namespace quorin::dos
