#include "expiry/run_actions.h"

#include "gamelist/pending_strikes.h"
#include "runlog/run_log.h"
#include "runtime/commands.h"
#include "runtime/errors.h"

namespace quorin {

void RunActions::announced(const Text& nameField) {
  writeDeletionLine(nameField);
}

bool RunActions::remove(RunState& run, const Text& dottedName, const Text& path) {
  notePendingStrike(run, dottedName);
  deleteFiles(path);
  return deletedNameStillAnswers();
}

// The log and standard error say which game and why; its list line stays.
void RunActions::skipped(const Text& nameField, const GameFate*, const RaisedError& error) {
  writeSkippedLine(nameField);
  reportSkipped(error);
}

}  // namespace quorin
