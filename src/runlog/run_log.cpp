#include "runlog/run_log.h"

#include <string>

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

// A log line: its lead, its field, then the clock (time, a blank, date, of
// one reading), written as the one text that they make together with its
// end. Made in the room of the line before: a run writes thousands of them.
void writeLogLine(std::string_view lead, std::string_view field = {}) {
  static std::string made;
  made.assign(lead).append(field).append(clockStamp()).append("\r\n");
  static Text line;
  line.assign(made);
  writeText(runLogFile, line);  // the line and its end together
}

}  // namespace

void writeStartLine() {
  // A folder that anyone may write is no place for a program that deletes:
  // refused before anything is written.
  checkUnsharedFolder("QUORIN.LOG", "the working folder");
  // Runs in one working folder take turns, also when the log was renamed
  // by a rotation since the other began.
  holdFolderOf("QUORIN.LOG", "the working folder");
  openFile("a", runLogFile, "QUORIN.LOG");
  writeLogLine(startLead);
}

void writeDeletionLine(const Text& nameField) {
  writeLogLine(deletionLead, nameField.view());
  // On record before the game is touched: a run killed at any moment leaves
  // no deleted game without its line.
  flushFile(runLogFile);
}

void writeSkippedLine(const Text& nameField) {
  writeLogLine(skippedLead, nameField.view());
  flushFile(runLogFile);
}

void writeEndLineAndClose() {
  writeLogLine(endLead);
  closeFile(runLogFile);
}

}  // namespace quorin
