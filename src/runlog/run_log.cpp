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

}  // namespace

void writeStartLine() {
  openFile("a", runLogFile, "QUORIN.LOG");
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

}  // namespace quorin
