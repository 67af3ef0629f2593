// The expiry pass: each game's age from its name, and the removal of every
// game older than three days.
#pragma once

#include "run/run_state.h"

namespace quorin {

// Step 7: for each game in listing order, its day key and age; an expired
// game is removed.
void expiryPass(RunState& run);

// Logs the game at the pass's current index, deletes its file and strikes
// it from the list.
void removeExpiredGame(RunState& run);

}  // namespace quorin
