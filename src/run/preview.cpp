#include "run/preview.h"

#include <cstdio>
#include <string>

#include "config/config.h"
#include "expiry/day_key.h"
#include "expiry/game_fate.h"
#include "expiry/listing.h"
#include "gamelist/game_list.h"
#include "runlog/run_log.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/files.h"

namespace quorin {
namespace {

constexpr std::size_t lineWidth = 79;

struct Totals {
  int games = 0;
  int deletions = 0;
  int strikes = 0;
  std::string stoppedAt;   // the game a run stops at, and why; empty when none
  bool keepGoing = false;  // a run that skips what it cannot remove
  int skipped = 0;
};

std::string dateOf(const std::optional<GameDate>& date) {
  if (!date) return "no date   ";
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date->month, date->day, date->year);
  return text;
}

// On a terminal a line fits its width; into a file or a pipe it is whole.
std::string fitted(std::string line) {
  if (!consoleState().outputRedirected && line.size() > lineWidth) line.resize(lineWidth);
  return line;
}

// The name field as the preview shows it: dotted, twelve characters.
std::string shownName(const Text& field) {
  std::string shown(field.view());
  if (shown.size() > 8) shown[8] = '.';
  shown.resize(12, ' ');
  return shown;
}

std::string stopLine(const std::string& lead, RunError error, Totals& totals, const Text& field) {
  if (totals.keepGoing) {
    ++totals.skipped;
    return lead + "skip: a run would skip it (" + std::string(errorMessage(error)) + ")";
  }
  totals.stoppedAt = shownName(field) + " (" + std::string(errorMessage(error)) + ")";
  return lead + "refused: a run would stop here (" + std::string(errorMessage(error)) + ")";
}

// What a run would do with the game at the pass's current index, by the
// run's own decisions and the removal's own checks.
std::string previewGame(RunState& run, const Text& field, Totals& totals) {
  GameFate fate;
  try {
    fate = fateOf(run, field);
  } catch (const RaisedError& error) {
    // A date field that ends a run (a "%" or "&" that reads as no number).
    return stopLine(shownName(field) + "  ", error.number.value_or(RunError::typeMismatch), totals,
                    field);
  }
  char ageText[16];
  std::snprintf(ageText, sizeof ageText, "%6.0f", static_cast<double>(fate.age));
  const std::string line =
      shownName(field) + "  " + dateOf(fate.date) + "  " + (fate.date ? ageText : "     -") + "  ";
  if (!fate.expired) return line + "keep";
  if (fate.refusal) return stopLine(line, *fate.refusal, totals, field);
  if (const std::optional<RunError> refused =
          deletionRefusal(joinText(run.config.gameDirPrefix, fate.dottedName))) {
    return stopLine(line, *refused, totals, field);
  }
  ++totals.deletions;
  const StruckLine struck = strikeFirstLineNaming(run.list, fate.dottedName);
  if (struck.number == 0) return line + "delete  not in the list";
  ++totals.strikes;
  return line + "delete  line " + std::to_string(struck.number) + ": " +
         std::string(struck.text.view());
}

std::string plural(int count, std::string_view one, std::string_view more) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : more);
}

void previewPass(RunState& run) {
  Totals totals;
  totals.keepGoing = run.keepGoing;
  printPlain("GAME          DATE           AGE  WHAT A RUN WOULD DO");
  const Real count = run.games.count;
  for (run.currentIndex = 1; compareReals(run.currentIndex, count) != Ordering::greater;
       run.currentIndex = run.currentIndex + 1) {
    ++totals.games;
    const Text& field = slotOf(run.games.names, run.currentIndex);
    if (!totals.stoppedAt.empty()) {
      printPlain(fitted(shownName(field) + "  not reached: the run stops before it"));
      continue;
    }
    printPlain(fitted(previewGame(run, field, totals)));
  }
  std::string summary = plural(totals.games, "game", "games") + ", " +
                        std::to_string(totals.deletions) + " to delete, " +
                        plural(totals.strikes, "list line", "list lines") + " to strike";
  if (totals.skipped > 0) summary += ", " + std::to_string(totals.skipped) + " to skip";
  if (!totals.stoppedAt.empty()) summary += "; a run stops at " + totals.stoppedAt;
  printPlain(summary);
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

void previewRun(bool keepGoing) {
  RunState run;
  run.keepGoing = keepGoing;
  // Where a run would be refused, so is the preview.
  checkWorkingFolder();
  try {
    readConfiguration(run);
    listPrivately(run);
    loadGameList(run);
  } catch (RaisedError& error) {
    explainConfigurationFailure(run, error);
    throw;
  }
  computeTodayKey(run);
  previewPass(run);
  endProgram();
}

}  // namespace quorin
