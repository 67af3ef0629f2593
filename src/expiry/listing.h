// The game directory listing: the command interpreter lists the game files
// into GAMHLD.DIR, and every line that is not a header, a footer or blank
// gives a game name field.
#pragma once

#include "run/run_state.h"
#include "runtime/text.h"

namespace quorin {

// Whether a listing line describes a game: it is not empty and holds none of
// the words "Volume", "bytes" and "Directory" (in that case, anywhere).
bool isGameLine(const Text& line);

// Step 4: runs the listing command and fills the game table from GAMHLD.DIR.
void buildGameTable(RunState& run);
// Step 9: deletes GAMHLD.DIR.
void deleteListing();

}  // namespace quorin
