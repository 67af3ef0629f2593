#include "runlog/run_log.h"

#include <string>

#include "core/record_line.h"
#include "core/run_state.h"
#include "runtime/commands.h"
#include "runtime/files.h"

namespace quorin {
namespace {

// The words that begin the log's lines, and the clock that ends each.
constexpr std::string_view startLead = "Start Run ";
constexpr std::string_view endLead = "End Run ";
constexpr std::string_view deletionLead = "Deleting:";
constexpr std::string_view skippedLead = "Skipping:";
constexpr std::string_view overLimitLead = "Over limit:";
// The end of a deletion line that a later run put back after a power cut
// took it from the log.
constexpr std::string_view restoredMark = " (restored)";
constexpr std::string_view logPath = "QUORIN.LOG";

// A log line: its lead, its field, then the clock (time, a blank, date, of
// one reading), written as the one text that they make together with its
// end. A line that must be on record before what follows it goes out at
// once.
enum class Out { withTheBuffer, atOnce };
void writeLogLine(std::string_view lead, std::string_view field = {},
                  Out out = Out::withTheBuffer) {
  const RecordLine made(lead, field, clockStamp());
  const std::string_view line = made.view();  // the line and its end together
  if (out == Out::atOnce) {
    writeBytesOut(runLogFile, line);
  } else {
    writeBytes(runLogFile, line);
  }
}

// Whether the lines (which begin at a line's start) hold a deletion line
// for the name field.
bool hasDeletionLine(std::string_view lines, std::string_view nameField) {
  for (std::size_t at = 0; at < lines.size();) {
    const std::string_view line = lines.substr(at, lines.find('\n', at) - at);
    if (line.starts_with(deletionLead) && line.substr(deletionLead.size()).starts_with(nameField)) {
      return true;
    }
    at += line.size() + 1;
  }
  return false;
}

}  // namespace

void writeStartLine() {
  openFile("a", runLogFile, Text(logPath));
  keepOwnersToWrite(runLogFile);  // a log made under a loose umask stays the runner's to write
  writeLogLine(startLead);
}

void writeDeletionLine(const Text& nameField) {
  // On record before the game is touched: a run killed at any moment leaves
  // no deleted game without its line.
  writeLogLine(deletionLead, nameField.view(), Out::atOnce);
}

void writeSkippedLine(const Text& nameField) {
  writeLogLine(skippedLead, nameField.view(), Out::atOnce);
}

void writeOverLimitLine(std::string_view words) {
  writeLogLine(overLimitLead, std::string(words) + " ");
}

void writeEndLineAndClose() {
  writeLogLine(endLead);
  closeFile(runLogFile);
}

LogMark makeLogDurable() {
  const std::int64_t length = makeFileDurable(runLogFile);
  const FileIdentity log = identityOfOpen(runLogFile);
  return {log.device, log.inode, length};
}

void restoreDeletionLines(const LogMark& mark, const std::vector<Text>& nameFields) {
  if (nameFields.empty()) return;
  // (By its inode alone: a device's number may change when the machine
  // starts again, as after the power cut this is for.)
  const FileIdentity log = identityOfOpen(runLogFile);
  const bool rotated = log.inode != mark.inode || makeFileDurable(runLogFile) < mark.length;
  if (rotated) return;
  // What was written past the mark: that run's lines, and those of any run
  // that stopped since, well within this.
  constexpr std::size_t mostBytesSince = 32768 * 4 * (deletionLead.size() + 12 + 21 + 2);
  const std::string since = bytesOfFile(Text(logPath), mark.length, mostBytesSince);
  bool restored = false;
  for (const Text& field : nameFields) {
    if (hasDeletionLine(since, field.view())) continue;
    const RecordLine made(deletionLead, field.view(), clockStamp(), restoredMark);
    writeBytesOut(runLogFile, made.view());
    restored = true;
  }
  if (restored) makeFileDurable(runLogFile);
}

}  // namespace quorin
