#include "expiry/expiry_pass.h"

#include "expiry/day_key.h"
#include "expiry/listing.h"
#include "gamelist/game_list.h"
#include "run/run_log.h"
#include "runtime/commands.h"
#include "runtime/errors.h"

namespace quorin {
void expiryPass(RunState& run) {
  const Real count = run.games.count;
  for (run.currentIndex = 1; compareReals(run.currentIndex, count) != Ordering::greater;
       run.currentIndex = run.currentIndex + 1) {
    const Real key = gameDayKey(slotOf(run.games.names, run.currentIndex), run.todayYear);
    slotOf(run.games.dayKeys, run.currentIndex) = key;
    const Real age = run.todayKey - key;
    if (compareReals(age, expiryAgeDays) == Ordering::greater) removeExpiredGame(run);
  }
}

void removeExpiredGame(RunState& run) {
  const Text& nameField = slotOf(run.games.names, run.currentIndex);
  writeDeletionLine(nameField);
  const Text dottedName = dottedNameOf(nameField);
  if (widensDeletion(dottedName)) raiseRunError(RunError::badFileName);
  deleteFiles(joinText(run.config.gameDirPrefix, dottedName));
  // Struck only once the file is gone: the list never loses the line of a
  // game that is still there.
  run.gamesDeleted = true;
  strikeFirstLineNaming(run.list, dottedName);
}

}  // namespace quorin
