#include "run/run_log.h"

#include "run/run_state.h"
#include "runtime/files.h"

namespace quorin {
namespace {

void writeClockAndEndLine() {
  static const Text blank = " ";
  writeText(runLogFile, timeText());
  writeText(runLogFile, blank);
  writeLine(runLogFile, dateText());
}

}  // namespace

void writeStartLine() {
  // A folder that anyone may write is no place for a program that deletes:
  // refused before anything is written.
  checkUnsharedFolder("QUORIN.LOG");
  openFile("a", runLogFile, "QUORIN.LOG");
  writeText(runLogFile, "Start Run ");
  writeClockAndEndLine();
}

void writeDeletionLine(const Text& nameField) {
  static const Text deleting = "Deleting:";
  writeText(runLogFile, deleting);
  writeText(runLogFile, nameField);
  writeClockAndEndLine();
  // On record before the game is touched: a run killed at any moment leaves
  // no deleted game without its line.
  flushFile(runLogFile);
}

void writeEndLineAndClose() {
  writeText(runLogFile, "End Run ");
  writeClockAndEndLine();
  closeFile(runLogFile);
}

}  // namespace quorin
