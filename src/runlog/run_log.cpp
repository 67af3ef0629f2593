#include "runlog/run_log.h"

#include <string>

#include "core/run_state.h"
#include "runtime/files.h"

namespace quorin {
namespace {

// A log line: its lead, its field, then the clock (time, a blank, date),
// written as the one text that they make together.
void writeLogLine(std::string_view lead, std::string_view field = {}) {
  const Text time = timeText();
  const Text date = dateText();
  std::string line;
  line.reserve(lead.size() + field.size() + time.size() + 1 + date.size());
  line.append(lead).append(field).append(time.view()).append(" ").append(date.view());
  writeLine(runLogFile, Text(std::move(line)));
}

}  // namespace

void writeStartLine() {
  // A folder that anyone may write is no place for a program that deletes:
  // refused before anything is written.
  checkUnsharedFolder("QUORIN.LOG");
  // Runs in one working folder take turns, also when the log was renamed
  // by a rotation since the other began.
  holdFolderOf("QUORIN.LOG", "the working folder");
  openFile("a", runLogFile, "QUORIN.LOG");
  writeLogLine("Start Run ");
}

void writeDeletionLine(const Text& nameField) {
  writeLogLine("Deleting:", nameField.view());
  // On record before the game is touched: a run killed at any moment leaves
  // no deleted game without its line.
  flushFile(runLogFile);
}

void writeEndLineAndClose() {
  writeLogLine("End Run ");
  closeFile(runLogFile);
}

}  // namespace quorin
