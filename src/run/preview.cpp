#include "run/preview.h"

#include <cstdio>
#include <string>

#include "config/config.h"
#include "expiry/day_key.h"
#include "expiry/game_fate.h"
#include "expiry/listing.h"
#include "gamelist/game_list.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/errors.h"

namespace quorin {
namespace {

constexpr std::size_t lineWidth = 79;

struct Totals {
  int games = 0;
  int deletions = 0;
  int strikes = 0;
};

std::string dateOf(const std::optional<GameDate>& date) {
  if (!date) return "no date   ";
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date->month, date->day, date->year);
  return text;
}

std::string fitted(std::string line) {
  if (line.size() > lineWidth) line.resize(lineWidth);
  return line;
}

// What a run would do with the game at the pass's current index.
std::string previewGame(RunState& run, const Text& field, Totals& totals) {
  const GameFate fate = fateOf(run, field);
  char ageText[16];
  std::snprintf(ageText, sizeof ageText, "%6.0f", static_cast<double>(fate.age));
  std::string shown(field.view());
  if (shown.size() > 8) shown[8] = '.';
  shown.resize(12, ' ');
  std::string line =
      shown + "  " + dateOf(fate.date) + "  " + (fate.date ? ageText : "     -") + "  ";
  if (!fate.expired) return line + "keep";
  if (fate.refusal) {
    return line + "refused: a run would stop here (" + std::string(errorMessage(*fate.refusal)) +
           ")";
  }
  ++totals.deletions;
  const StruckLine struck = strikeFirstLineNaming(run.list, fate.dottedName);
  if (struck.number == 0) return line + "delete  not in the list";
  ++totals.strikes;
  return line + "delete  line " + std::to_string(struck.number) + ": " +
         std::string(struck.text.view());
}

void previewPass(RunState& run) {
  Totals totals;
  printPlain("GAME          DATE           AGE  WHAT A RUN WOULD DO");
  const Real count = run.games.count;
  for (run.currentIndex = 1; compareReals(run.currentIndex, count) != Ordering::greater;
       run.currentIndex = run.currentIndex + 1) {
    ++totals.games;
    printPlain(fitted(previewGame(run, slotOf(run.games.names, run.currentIndex), totals)));
  }
  printPlain(std::to_string(totals.games) + " games, " + std::to_string(totals.deletions) +
             " to delete, " + std::to_string(totals.strikes) + " list lines to strike");
}

// The listing goes to a file of this process's own, removed at once.
void listPrivately(RunState& run) {
  const std::string written(createPrivateFile("DIR").view());
  const ListingFile own{written.c_str(), written.c_str()};
  try {
    buildGameTable(run, own);
  } catch (const RaisedError&) {
    try {
      deleteListing(own);
    } catch (const RaisedError&) {
    }
    throw;
  }
  deleteListing(own);
}

}  // namespace

void previewRun() {
  RunState run;
  readConfiguration(run);
  listPrivately(run);
  loadGameList(run);
  computeTodayKey(run);
  previewPass(run);
  endProgram();
}

}  // namespace quorin
