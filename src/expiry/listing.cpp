#include "expiry/listing.h"

#include <algorithm>
#include <string>

#include "runtime/commands.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/printable.h"
#include "runtime/safety.h"

namespace quorin {

// The listing's other lines hold one of the words of its header (the volume,
// the directory) or of its footer (the counts of files and bytes), anywhere
// and in this case. Each of the words holds an "e", which a game's line (a
// name in upper case, digits, a time) holds none of: one search settles it.
bool isGameLine(std::string_view text) {
  constexpr auto npos = std::string_view::npos;
  if (text.empty()) return false;
  if (text.find('e') == npos) return true;
  return text.find("Volume") == npos && text.find("bytes") == npos &&
         text.find("Directory") == npos;
}

void buildGameTable(RunState& run, const ListingFile& listing) {
  // A missing or unreadable game folder would list as a message line or as
  // nothing at all; it ends the run here instead. From here on the folder is
  // held, and every deletion goes to the folder that was listed.
  checkFolderReadable(joinText(run.config.gameDirPrefix, "*.GAM"), "the game folder");
  runCommand(
      joinText(joinText(joinText("DIR ", run.config.gameDirPrefix), "*.GAM >"), listing.written));
  // A listing that could not be made whole is never read as games: its
  // message lines would be taken for names, and a cut one leaves games out.
  if (const Integer failed = commandReturnCode(); failed != 0) {
    if (failed == static_cast<Integer>(RunError::diskFull) ||
        failed == static_cast<Integer>(RunError::pathFileAccessError)) {
      raiseCommandFailure(listing.written, "the listing");
    }
    raiseCommandFailure(run.config.gameDirPrefix.empty() ? Text(".") : run.config.gameDirPrefix,
                        "the game folder");
  }
  // Names are matched without regard to case: this is the file the command wrote.
  openFile("i", workFile, listing.read);
  GameTable& games = run.games;
  // Room for a game a listing line at once (a game's line is some forty
  // bytes), as many as the table can take at most.
  constexpr std::size_t gameLine = 40;
  constexpr auto mostSlots = static_cast<std::size_t>(mostGames) + 1;
  if (const std::int64_t length = dataLengthAtOpen(workFile); length > 0) {
    const std::size_t slots = std::min(static_cast<std::size_t>(length) / gameLine + 2, mostSlots);
    games.names.reserve(slots);
    games.dayKeys.reserve(slots);
  }
  int past = 0;  // with --keep-going: games past the table's last slot
  for (std::string_view line; nextLineIfAny(workFile, line);) {
    if (!isGameLine(line)) continue;
    if (run.options.keepGoing && compareReals(games.count, mostGames) == Ordering::equal) {
      ++past;
      continue;
    }
    try {
      games.count = games.count + 1;
      setTextSlot(games.names, games.count, line.substr(0, 12));  // the name field
    } catch (RaisedError& error) {
      // The table is full: 6 "Overflow", named for what it is.
      if (error.number == RunError::overflow) {
        error.subject = Subject{
            "the listing holds more than 32767 games (with --keep-going a run deals with the "
            "first ones)",
            {},
            {}};
      }
      throw;
    }
  }
  closeFile(workFile);
  if (past > 0) {
    // The first ones in listing order now, the rest by the runs after it.
    run.gamesSkipped += past;
    reportLeftOver(past);
  }
}

void deleteListing(const ListingFile& listing) {
  deleteFiles(listing.written);
}

void buildGameTablePrivately(RunState& run) {
  const std::string written(createPrivateFile("DIR").view());
  const ListingFile own{written.c_str(), written.c_str()};
  try {
    buildGameTable(run, own);
  } catch (const RaisedError&) {
    try {
      deleteListing(own);
    } catch (const RaisedError&) {
      // The listing's own error is the one told.
    }
    throw;
  }
  deleteListing(own);
}

std::string prefixNamingAFolder(const RunState& run) {
  const std::string_view prefix = run.config.gameDirPrefix.view();
  if (prefix.empty() || prefix.back() == '\\' || prefix.back() == '/' || prefix.back() == ':') {
    return {};
  }
  try {
    if (!fileExists(joinText(run.config.gameDirPrefix, "\\*.GAM"))) return {};
  } catch (const RaisedError&) {
    return {};  // a prefix no folder's path can be made of names none
  }
  const char separator = prefix.find('/') != std::string_view::npos ? '/' : '\\';
  return "the game folder prefix " + printable(prefix) +
         " (line 1 of QUORIN.CFG) names a folder that holds .GAM files, and the run lists " +
         printable(prefix) + "*.GAM: did you mean " + printable(prefix) + separator +
         " (the prefix goes right before each game's name)?";
}

}  // namespace quorin
