#include "run/run_once.h"

#include <string>

#include "config/config.h"
#include "expiry/day_key.h"
#include "expiry/deletion_limit.h"
#include "expiry/expiry_pass.h"
#include "expiry/listing.h"
#include "expiry/run_actions.h"
#include "gamelist/game_list.h"
#include "gamelist/pending_strikes.h"
#include "guard/run_guard.h"
#include "run/banner.h"
#include "runlog/run_log.h"
#include "runtime/errors.h"

namespace quorin {

namespace {

// Step 7. When an error ends the pass after games were deleted, the list is
// written back all the same, without exactly their lines, so that it keeps
// step with the folder; then the error is reported. Should that rewrite fail
// too, the list stays as it was, whole, and the first error is the one told.
// Where a deletion's outcome is not known, the list stays as it was and the
// record of pending strikes finishes the strikes in the next run.
void expiryPassKeepingTheList(RunState& run) {
  try {
    RunActions actions(run.options.verbose);
    expiryPass(run, actions);
  } catch (const RaisedError&) {
    // (Best efforts: the first error is the one told.)
    try {
      if (run.gamesDeleted && !run.recordDecides) rewriteGameList(run);
      // A record under which nothing was deleted is no record at all.
      if (!run.gamesDeleted && !run.recordDecides) dropPendingRecord(run);
    } catch (const RaisedError&) {
    }
    throw;
  }
}

// A prefix that names a folder of games without its final separator lists
// none of them, night after night: said, and the run goes on as ever.
void buildRunGameTable(RunState& run) {
  buildGameTable(run);
  if (const std::string words = prefixNamingAFolder(run); !words.empty()) reportWarning(words);
}

// More games expired than the limit allows: none is deleted or struck, the
// list is left as it is, and the run ends with a status of its own.
[[noreturn]] void endOverLimit(const LimitVerdict& over) {
  writeOverLimitLine(over.words);
  deleteListing();
  writeEndLineAndClose();
  clearBanner();
  reportOverLimit(over.words);
  endProgram(exitOverLimit);
}

}  // namespace

void runOnce(const RunOptions& options) {
  RunState run;
  run.options = options;
  runOnce(run);
}

void runOnce(RunState& run) {
  // What steers a run (its configuration, its log, its record of pending
  // strikes, the folder that holds them) may be changed by its runner
  // alone: another user who could would choose what it deletes. Refused
  // before anything is written.
  checkWorkingFolder();
  holdWorkingFolder();
  writeStartLine();                       // 1
  showBanner();                           // 2
  explained(run, readConfiguration);      // 3
  explained(run, holdConfiguredFolders);  // runs that share a folder take turns
  finishPendingStrikes(run);              // what a stopped run left pending, struck now
  explained(run, buildRunGameTable);      // 4
  explained(run, loadGameList);           // 5
  computeTodayKey(run);                   // 6
  if (const LimitVerdict over = deletionLimitVerdict(run); over.exceeded) endOverLimit(over);
  expiryPassKeepingTheList(run);                                // 7
  rewriteGameList(run);                                         // 8
  deleteListing();                                              // 9
  writeEndLineAndClose();                                       // 10
  clearBanner();                                                // 11
  endProgram(run.gamesSkipped > 0 ? exitSkipped : exitNormal);  // 12
}

}  // namespace quorin
