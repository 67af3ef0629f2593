#include "expiry/expiry_pass.h"

#include "expiry/game_fate.h"
#include "gamelist/game_list.h"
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
  if (const std::optional<Text> dotted = deletableNameOf(nameField)) {
    try {
      error.subject.fullPath =
          normalisePath(joinText(run.config.gameDirPrefix, *dotted)).fullPath.str();
    } catch (const RaisedError&) {
      // A path that has no full path: the name field says enough.
    }
  }
}

}  // namespace

namespace {

// The run goes on past a game it cannot remove (--keep-going): the log and
// standard error say which and why, and its list line stays.
void skipGame(RunState& run, const Text& nameField, RaisedError& error) {
  nameTheGame(error, run, nameField);
  writeSkippedLine(nameField);
  reportSkipped(error);
  ++run.gamesSkipped;
}

// The failures that are the game's own: a date field that raises, a name no
// deletion takes, a file the removal refuses or cannot find.
bool isTheGames(const RaisedError& error) {
  return error.number == RunError::typeMismatch || error.number == RunError::illegalFunctionCall ||
         error.number == RunError::badFileName || error.number == RunError::fileNotFound ||
         error.number == RunError::pathFileAccessError;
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
    bool lineWritten = false;
    try {
      const GameFate fate = fateOf(run, nameField);
      slotOf(run.games.dayKeys, run.currentIndex) = fate.dayKey;
      if (!fate.expired) continue;
      if (run.keepGoing) checkBeforeTheLine(run, fate);
      lineWritten = true;
      removeExpiredGame(run, fate);
    } catch (RaisedError& error) {
      nameTheGame(error, run, nameField);
      // Past the deletion line only the unlink itself is the game's failure.
      const bool unlinkFailed = lineWritten && (error.number == RunError::fileNotFound ||
                                                error.number == RunError::pathFileAccessError);
      if (!run.keepGoing || !isTheGames(error) || (lineWritten && !unlinkFailed)) throw;
      skipGame(run, nameField, error);
    }
  }
}

void removeExpiredGame(RunState& run, const GameFate& fate) {
  writeDeletionLine(slotOf(run.games.names, run.currentIndex));
  if (fate.refusal) raiseRunError(*fate.refusal);
  deleteFiles(joinText(run.config.gameDirPrefix, fate.dottedName));
  // Struck only once no file answers to the name: the list never loses the
  // line of a game that is still there (a twin in another case is deleted
  // by a later run, which strikes the line then).
  run.gamesDeleted = true;
  if (!deletedNameStillAnswers()) strikeFirstLineNaming(run.list, fate.dottedName);
}

void strikeUnfinishedDeletions(RunState& run) {
  for (const Text& nameField : run.unfinishedDeletions) {
    const std::optional<Text> dottedName = deletableNameOf(nameField);
    if (!dottedName || fileExists(joinText(run.config.gameDirPrefix, *dottedName))) continue;
    run.gamesDeleted = true;
    strikeFirstLineNaming(run.list, *dottedName);
  }
}

}  // namespace quorin
