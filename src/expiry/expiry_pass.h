// The expiry pass: each game's age from its name, and the removal of every
// game older than three days. The pass decides, game by game, and hands
// each decision to what carries it out: a run deletes, logs and strikes;
// the preview prints what a run would do. Both go through the one loop.
#pragma once

#include "core/run_state.h"
#include "expiry/game_fate.h"
#include "gamelist/game_list.h"
#include "runtime/errors.h"

namespace quorin {

// What is done with each decision; each is handed the game's name field.
// Those a way of carrying out the pass has nothing to do for are empty.
class PassActions {
 public:
  virtual ~PassActions() = default;
  // Before the pass's first game.
  virtual void starting(RunState& /*run*/) {}
  // A game that is not expired.
  virtual void kept(const Text& /*nameField*/, const GameFate& /*fate*/) {}
  // An expired game, before any check that comes after its deletion line.
  virtual void announced(const Text& nameField) = 0;
  // Removes the expired game at the path, raising as the deletion does;
  // whether another file still answers to its name afterwards (a twin in
  // another case, which keeps the list line).
  virtual bool remove(RunState& run, const Text& dottedName, const Text& path) = 0;
  // The game removed; the line struck for it (number 0: none), or none
  // looked for because a twin still answers.
  virtual void removed(const Text& /*nameField*/, const GameFate& /*fate*/, bool /*twinAnswers*/,
                       const StruckLine& /*struck*/) {}
  // A game skipped (--keep-going); fate is null when its date fields raised.
  virtual void skipped(const Text& nameField, const GameFate* fate, const RaisedError& error) = 0;
  // The game the run stops at, just before the pass raises its error.
  virtual void stopped(const Text& /*nameField*/, const GameFate* /*fate*/,
                       const RaisedError& /*error*/) {}
};

// Step 7: for each game in listing order, its day key and age; an expired
// game is removed through the actions.
void expiryPass(RunState& run, PassActions& actions);

}  // namespace quorin
