#include "expiry/expiry_pass.h"

#include "expiry/game_fate.h"
#include "gamelist/game_list.h"
#include "gamelist/pending_strikes.h"
#include "runlog/run_log.h"
#include "runtime/commands.h"
#include "runtime/errors.h"
#include "runtime/files.h"

namespace quorin {
namespace {

// A failure at a game that names nothing else (a date field that raises, a
// name no deletion can take) names the game: its name field and its path.
void nameTheGame(RaisedError& error, const RunState& run, const Text& nameField) {
  if (!error.subject.written.empty() || !error.subject.lead.empty()) return;
  error.subject.lead = "the game";
  error.subject.written = std::string(nameField.view());
  const DeletionName name = deletionNameOf(nameField);
  if (name.refusal) return;
  try {
    error.subject.fullPath =
        normalisePath(joinText(run.config.gameDirPrefix, name.dottedName)).fullPath.str();
  } catch (const RaisedError&) {
    // A path that has no full path: the name field says enough.
  }
}

// A deletion that found no file to delete, or was refused.
bool isUnlinkFailure(const RaisedError& error) {
  return error.number == RunError::fileNotFound || error.number == RunError::pathFileAccessError;
}

// The run goes on past a game it cannot remove (--keep-going): the log and
// standard error say which and why, and its list line stays.
void skipGame(RunState& run, const Text& nameField, const RaisedError& error) {
  writeSkippedLine(nameField);
  reportSkipped(error);
  ++run.gamesSkipped;
}

// The failures before its deletion line that are the game's own: a date
// field that raises, a name no deletion takes, a file the removal refuses
// or cannot find.
bool isTheGames(const RaisedError& error) {
  return error.number == RunError::typeMismatch || error.number == RunError::illegalFunctionCall ||
         error.number == RunError::badFileName || isUnlinkFailure(error);
}

// With --keep-going, every check that can be made before the unlink is made
// before the deletion line, so that the log shows no deletion that could
// not happen; the error of a game that fails one is raised here.
void checkBeforeTheLine(const RunState& run, const GameFate& fate) {
  if (fate.refusal) raiseRunError(*fate.refusal);
  checkRemovable(joinText(run.config.gameDirPrefix, fate.dottedName));
}

}  // namespace

void expiryPass(RunState& run) {
  const Real count = run.games.count;
  for (run.currentIndex = 1; compareReals(run.currentIndex, count) != Ordering::greater;
       run.currentIndex = run.currentIndex + 1) {
    const Text& nameField = slotOf(run.games.names, run.currentIndex);
    GameFate fate;
    try {
      fate = fateOf(run, nameField);
      slotOf(run.games.dayKeys, run.currentIndex) = fate.dayKey;
      if (fate.expired && run.keepGoing) checkBeforeTheLine(run, fate);
    } catch (RaisedError& error) {
      nameTheGame(error, run, nameField);
      if (!run.keepGoing || !isTheGames(error)) throw;
      skipGame(run, nameField, error);
      continue;
    }
    if (!fate.expired) continue;
    try {
      removeExpiredGame(run, fate);
    } catch (RaisedError& error) {
      nameTheGame(error, run, nameField);
      throw;
    }
  }
}

void removeExpiredGame(RunState& run, const GameFate& fate) {
  const Text& nameField = slotOf(run.games.names, run.currentIndex);
  writeDeletionLine(nameField);
  if (fate.refusal) raiseRunError(*fate.refusal);
  notePendingStrike(run, fate.dottedName);
  try {
    deleteFiles(joinText(run.config.gameDirPrefix, fate.dottedName));
  } catch (const RaisedError& error) {
    // With --keep-going an unlink that fails after the line is skipped too,
    // with a line of its own.
    if (!run.keepGoing || !isUnlinkFailure(error)) throw;
    skipGame(run, nameField, error);
    return;
  }
  // Struck only once no file answers to the name: the list never loses the
  // line of a game that is still there (a twin in another case is deleted
  // by a later run, which strikes the line then).
  run.gamesDeleted = true;
  if (!deletedNameStillAnswers()) strikeFirstLineNaming(run.list, fate.dottedName);
}

}  // namespace quorin
