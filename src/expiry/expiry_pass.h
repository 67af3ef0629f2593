// The expiry pass: each game's age from its name, and the removal of every
// game older than three days.
#pragma once

#include "core/run_state.h"
#include "expiry/game_fate.h"

namespace quorin {

// Step 7: for each game in listing order, its day key and age; an expired
// game is removed.
void expiryPass(RunState& run);

// Logs the game at the pass's current index, deletes its file and strikes
// it from the list; a game whose fate is a refusal is logged, then ends the run.
void removeExpiredGame(RunState& run, const GameFate& fate);

}  // namespace quorin
