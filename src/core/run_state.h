// The state of one run: it lives for the whole run and starts empty.
// runOnce owns it and hands it to each step.
#pragma once

#include <optional>
#include <vector>

#include "core/list_index.h"
#include "core/list_lines.h"
#include "runtime/text.h"

namespace quorin {

struct RunConfig {
  Text gameDirPrefix;
  Text listFilePath;
};

// Slot 0 is never used; the tables grow as far as an index can address.
struct GameTable {
  Real count = 0;
  std::vector<Text> names = std::vector<Text>(1);
  std::vector<Real> dayKeys = std::vector<Real>(1);
};

struct ListTable {
  Real count = 0;
  ListLines lines;        // an empty line marks a struck one
  ListIndex strikeIndex;  // finds the line a deleted game strikes
  // The last line was read without its end while a writer was in it: it is
  // written back as it stands, for the writer's rest to complete.
  bool lastLineOpen = false;
};

// The most games a run may delete (--max-delete): a count, or a percentage
// of the games listed. A run that would delete more deletes none.
struct DeletionLimit {
  int amount = 0;
  bool percent = false;
};

// What the command line chose for a run; a run without options has these.
struct RunOptions {
  // --keep-going: a game that cannot be removed is skipped, and the run goes on.
  bool keepGoing = false;
  int expiryAge = 3;  // --age: a game older than this many days is expired (whole days)
  // --verbose: each deletion and the line it struck told on standard error.
  bool verbose = false;
  // --json: the preview's or the list check's findings as one JSON document.
  bool json = false;
  std::optional<DeletionLimit> maxDelete;
};

struct RunState {
  RunConfig config;
  GameTable games;
  ListTable list;
  Real todayKey = 0;
  int todayYear = 0;          // the century of a game's two-digit year is taken from it
  Real currentIndex = 0;      // the game the expiry pass is examining
  bool gamesDeleted = false;  // the pass has deleted a game: the list must follow
  RunOptions options;
  int gamesSkipped = 0;  // with keepGoing: games skipped, and games past the table's end
  // The record of pending strikes is started: it holds the list as read.
  bool pendingRecorded = false;
  // It reached the disk itself, its name in the working folder too.
  bool pendingDurable = false;
  // The games it was started with, which the pass may delete, in listing
  // order; and the first of them the pass has not yet deleted.
  std::vector<Text> recordedGames;
  std::size_t recordedNext = 0;
  // An unlink was tried whose outcome cannot be told: the list is left as
  // it was read, for the record's next reader to strike in.
  bool recordDecides = false;
};

// The file numbers of the run.
inline constexpr Integer workFile = 1;
inline constexpr Integer runLogFile = 2;
inline constexpr Integer pendingFile = 3;  // the record of pending strikes

// The table slot a counter or an index addresses; past 32767 the
// conversion raises 6 "Overflow" before anything is stored.
template <typename T>
T& slotOf(std::vector<T>& table, Real index) {
  const auto slot = static_cast<std::size_t>(realToInt(index));
  if (slot == table.size()) return table.emplace_back();  // the next slot, as a table fills
  if (table.size() < slot) table.resize(slot + 1);
  return table[slot];
}

// The same slot given a text: the next slot, as a table fills, is made with
// it at once.
inline void setTextSlot(std::vector<Text>& table, Real index, std::string_view bytes) {
  const auto slot = static_cast<std::size_t>(realToInt(index));
  if (slot == table.size()) {
    table.emplace_back(bytes);
    return;
  }
  slotOf(table, index).assign(bytes);
}

}  // namespace quorin
