#include "expiry/expiry_pass.h"

#include "expiry/game_fate.h"
#include "gamelist/game_list.h"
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

// The failures before its deletion line that are the game's own: a date
// field that raises, a name no deletion takes, a file the removal refuses
// or cannot find.
bool isTheGames(const RaisedError& error) {
  return error.number == RunError::typeMismatch || error.number == RunError::illegalFunctionCall ||
         error.number == RunError::badFileName || isUnlinkFailure(error);
}

// The run goes on past a game it cannot remove (--keep-going).
void skipGame(RunState& run, PassActions& actions, const Text& nameField, const GameFate* fate,
              const RaisedError& error) {
  actions.skipped(nameField, fate, error);
  ++run.gamesSkipped;
}

// With --keep-going, every check that can be made before the unlink is made
// before the deletion line, so that the log shows no deletion that could
// not happen; the error of a game that fails one is raised here.
void checkBeforeTheLine(const RunState& run, const GameFate& fate) {
  if (fate.refusal) raiseRunError(*fate.refusal);
  checkRemovable(joinText(run.config.gameDirPrefix, fate.dottedName));
}

// The game at the pass's current index is logged, deleted and struck; a
// game whose fate is a refusal is logged, then ends the run. Its list line
// is struck only once no file answers to the name: the list never loses the
// line of a game that is still there (a twin in another case is deleted by
// a later run, which strikes the line then).
void removeExpiredGame(RunState& run, PassActions& actions, const Text& nameField,
                       const GameFate& fate, Text& path) {
  actions.announced(nameField);
  if (fate.refusal) raiseRunError(*fate.refusal);
  bool twinAnswers = false;
  try {
    joinTextInto(run.config.gameDirPrefix, fate.dottedName, path);
    twinAnswers = actions.remove(run, fate.dottedName, path);
  } catch (const RaisedError& error) {
    // With --keep-going an unlink that fails after the line is skipped too,
    // with a line of its own.
    if (!run.options.keepGoing || !isUnlinkFailure(error)) throw;
    skipGame(run, actions, nameField, &fate, error);
    return;
  }
  run.gamesDeleted = true;
  const StruckLine struck =
      twinAnswers ? StruckLine{} : strikeFirstLineNaming(run.list, fate.dottedName);
  actions.removed(nameField, fate, twinAnswers, struck);
}

// One game of the pass: decided, then carried out.
void passGame(RunState& run, PassActions& actions, const Text& nameField, Text& path) {
  GameFate fate;
  bool decided = false;  // the fate is whole: no date field raised on the way
  try {
    decideFate(run, nameField, fate);
    decided = true;
    slotOf(run.games.dayKeys, run.currentIndex) = fate.dayKey;
    if (fate.expired && run.options.keepGoing) checkBeforeTheLine(run, fate);
  } catch (RaisedError& error) {
    nameTheGame(error, run, nameField);
    const GameFate* known = decided ? &fate : nullptr;
    if (run.options.keepGoing && isTheGames(error))
      return skipGame(run, actions, nameField, known, error);
    actions.stopped(nameField, known, error);
    throw;
  }
  if (!fate.expired) return actions.kept(nameField, fate);
  try {
    removeExpiredGame(run, actions, nameField, fate, path);
  } catch (RaisedError& error) {
    nameTheGame(error, run, nameField);
    actions.stopped(nameField, &fate, error);
    throw;
  }
}

}  // namespace

void expiryPass(RunState& run, PassActions& actions) {
  Text path;  // each game's path, made in the room of the game before
  const Real count = run.games.count;
  actions.starting(run);
  for (run.currentIndex = 1; compareReals(run.currentIndex, count) != Ordering::greater;
       run.currentIndex = run.currentIndex + 1) {
    passGame(run, actions, slotOf(run.games.names, run.currentIndex), path);
  }
}

}  // namespace quorin
