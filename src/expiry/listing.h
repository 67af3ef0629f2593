// The game directory listing: the command interpreter lists the game files
// into GAMHLD.DIR, and every line that is not a header, a footer or blank
// gives a game name field.
#pragma once

#include <string>
#include <string_view>

#include "core/run_state.h"
#include "runtime/text.h"

namespace quorin {

// Whether a listing line describes a game: it is not empty and holds none of
// the words "Volume", "bytes" and "Directory" (in that case, anywhere).
bool isGameLine(std::string_view line);

// The file the listing goes to, and the name it is read back under: a run's
// is GAMHLD.DIR, read as "gamhld.dir" (names match without regard to case).
struct ListingFile {
  const char* written = "GAMHLD.DIR";
  const char* read = "gamhld.dir";
};

// The most games a table holds: a run with --keep-going deals with the first
// ones in listing order and leaves the rest to the runs after it.
inline constexpr Real mostGames = 32767;

// Step 4: runs the listing command into the listing file and fills the game
// table from it.
void buildGameTable(RunState& run, const ListingFile& listing = {});
// The same, into a file of this process's own (QPnnnnnn.DIR) that is
// removed at once: for what changes nothing (the preview, the list check).
void buildGameTablePrivately(RunState& run);
// Where the game folder prefix names a folder that holds games itself (it
// lacks its final separator: C:\SRV\GAMES lists C:\SRV\GAMES*.GAM), the
// words that say so and what it likely means; empty otherwise. It changes
// nothing: the run lists what the prefix names, as ever.
std::string prefixNamingAFolder(const RunState& run);
// Step 9: deletes the listing file.
void deleteListing(const ListingFile& listing = {});

}  // namespace quorin
