#include "expiry/run_actions.h"

#include <string>

#include "gamelist/pending_strikes.h"
#include "runlog/run_log.h"
#include "runtime/commands.h"
#include "runtime/errors.h"
#include "runtime/printable.h"

namespace quorin {

// Every game the pass may delete is on record, on the disk itself, before
// the first unlink: a few syncs for the pass, not one for each game.
void RunActions::starting(RunState& run) {
  recordGamesToDelete(run, gamesToDelete(run));
}

void RunActions::announced(const Text& nameField) {
  writeDeletionLine(nameField);
}

// The game goes on record only once nothing can refuse its unlink: a game
// the deletion refuses leaves no record behind.
bool RunActions::remove(RunState& run, const Text& dottedName, const Text& path) {
  // (One reference captured: the call is made without an allocation.)
  struct Noting {
    RunState& run;
    const Text& dottedName;
    bool unlinkTried = false;
  } noting{run, dottedName};
  try {
    return deleteGameFile(path, [&noting] {
      notePendingStrike(noting.run, noting.dottedName);
      noting.unlinkTried = true;
    });
  } catch (const RaisedError& error) {
    // Whether the game is gone, or whether another file answers to its
    // name, is not known: the record alone says what may be struck.
    if (noting.unlinkTried && error.number == RunError::deviceIoError) run.recordDecides = true;
    throw;
  }
}

void RunActions::removed(const Text&, const GameFate& fate, bool twinAnswers,
                         const StruckLine& struck) {
  if (!verbose_) return;
  std::string words = "deleted " + printable(fate.dottedName.view());
  if (twinAnswers) {
    words += ", its list line kept: another file answers to its name";
  } else if (struck.number == 0) {
    words += ", no list line names it";
  } else {
    words += ", struck line " + std::to_string(struck.number) + ": " + printable(struck.text);
  }
  reportInfo(words);
}

// The log and standard error say which game and why; its list line stays.
void RunActions::skipped(const Text& nameField, const GameFate*, const RaisedError& error) {
  writeSkippedLine(nameField);
  reportSkipped(error);
}

}  // namespace quorin
