// The removal of an expired game: logged, struck from the list, deleted.
#include "run/run_state.h"
#include "run/run_steps.h"
#include "runtime/commands.h"
#include "runtime/errors.h"

namespace quorin {
namespace {

// A name that could widen the deletion (a wildcard) or reach outside the
// game folder (a separator or a drive) is no game's name.
bool widensDeletion(const Text& dottedName) {
  for (const char* unsafe : {"*", "?", "\\", "/", ":"}) {
    if (findText(dottedName, unsafe) > 0) return true;
  }
  return false;
}

}  // namespace

void removeExpiredGame() {
  RunState& run = runState();
  const Text& nameField = slotOf(run.games.names, run.currentIndex);
  writeDeletionLine(nameField);
  Text dottedName;
  assignText(nameField, dottedName);
  setMidText(dottedName, 9, 1, ".");
  if (widensDeletion(dottedName)) raiseRunError(64);
  strikeFirstLineNaming(dottedName);
  deleteFiles(joinText(run.config.gameDirPrefix, dottedName));
}

}  // namespace quorin
