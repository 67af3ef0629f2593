/*
 * Finds where the game list and the game folder disagree, and ends the program with a status that
 * tells whether they do. check loads the configuration, the game table and the list into a
 * RunState, driftOf compares them in memory, and report or documentOf puts the result into words
 * or JSON. A Drift holds line numbers without their texts, so the same RunState has to go with it
 * to the output.
 */
#include "run/list_check.h"

#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/config.h"
#include "core/run_state.h"
#include "expiry/game_fate.h"
#include "expiry/listing.h"
#include "gamelist/game_list.h"
#include "guard/run_guard.h"
#include "run/json_document.h"
#include "runtime/console.h"
#include "runtime/errors.h"

namespace quorin {
namespace {

struct Drift {
  std::vector<std::size_t> linesNamingNoGame;
  std::vector<std::string> gamesNotListed;
};

// Every list line looked through for every game name it may hold (a name
// anywhere in the line, in the same case, as a run finds the line it strikes).
Drift driftOf(const RunState& run) {
  // Views into names, so names must be complete before the first insert and stay unchanged after
  // it: moving a string could leave its view dangling.
  std::unordered_set<std::string_view> games;
  // The distinct lengths of the names: with names of 5, 5 and 8 characters, a line is cut into
  // pieces of 5 and of 8 only, each looked up once.
  std::set<std::size_t> lengths;
  std::vector<std::string> names;
  const auto count = static_cast<std::size_t>(realToInt(run.games.count));
  names.reserve(count);
  for (std::size_t index = 1; index <= count; ++index) {
    names.push_back(shownNameOf(run.games.names[index]));
  }
  for (const std::string& name : names) {
    games.insert(name);
    lengths.insert(name.size());
  }
  std::unordered_set<std::string_view> named;
  Drift drift;
  const auto lines = static_cast<std::size_t>(realToInt(run.list.count));
  for (std::size_t number = 1; number <= lines; ++number) {
    const std::string_view line = run.list.lines[number];
    bool namesAGame = false;
    for (const std::size_t length : lengths) {
      // A name of length 0 is passed over, as it would be found in every line. The bound is a sum
      // because line.size() - length would wrap around on a line shorter than the name.
      for (std::size_t at = 0; length > 0 && at + length <= line.size(); ++at) {
        if (const auto game = games.find(line.substr(at, length)); game != games.end()) {
          // The search goes on after a match: one line may hold several names, and each of them
          // counts as listed.
          named.insert(*game);
          namesAGame = true;
        }
      }
    }
    if (!namesAGame && !line.empty()) drift.linesNamingNoGame.push_back(number);
  }
  for (const std::string& name : names) {
    if (!named.contains(name)) drift.gamesNotListed.push_back(name);
  }
  return drift;
}

std::string plural(std::size_t count, std::string_view one, std::string_view more) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : more);
}

void report(const RunState& run, const Drift& drift) {
  if (!drift.linesNamingNoGame.empty()) {
    printPlain("LIST LINES THAT NAME NO GAME IN THE FOLDER");
    for (const std::size_t number : drift.linesNamingNoGame) {
      printPlain("line " + std::to_string(number) + ": " + std::string(run.list.lines[number]));
    }
  }
  if (!drift.gamesNotListed.empty()) {
    printPlain("GAMES THAT NO LIST LINE NAMES");
    for (const std::string& game : drift.gamesNotListed) printPlain(game);
  }
  printPlain(plural(drift.linesNamingNoGame.size(), "list line names", "list lines name") +
             " no game, " + plural(drift.gamesNotListed.size(), "game is", "games are") +
             " not in the list");
}

// The drift as one JSON document.
Json documentOf(const RunState& run, const Drift& drift) {
  Json document = documentFor("check-list");
  // The array is filled before the next key is added: ordered_json keeps its keys in a vector, so
  // a new key may move the array and leave this reference dangling.
  Json& lines = document["lines_naming_no_game"] = Json::array();
  for (const std::size_t number : drift.linesNamingNoGame) {
    lines.push_back({{"line", number}, {"text", std::string(run.list.lines[number])}});
  }
  document["games_not_listed"] = drift.gamesNotListed;
  return document;
}

// The steps a run takes up to its pass, and the drift they find.
Drift check(RunState& run) {
  // Where a run would be refused, so is the check.
  checkWorkingFolder();
  explained(run, readConfiguration);
  explained(run, buildGameTablePrivately);
  explained(run, loadGameList);
  return driftOf(run);
}

}  // namespace

void checkList(const RunOptions& options) {
  RunState run;
  Drift drift;
  try {
    drift = check(run);
  } catch (const RaisedError& error) {
    // In text mode the error goes on to the caller; with --json it ends the program in a document
    // without any drift, as check returned none.
    if (!options.json) throw;
    Json document = documentFor("check-list");
    endWithDocument(document, error);
  }
  const bool found = !drift.linesNamingNoGame.empty() || !drift.gamesNotListed.empty();
  const int status = found ? exitListDrift : exitNormal;
  if (options.json) {
    Json document = documentOf(run, drift);
    endWithDocument(document, status);
  }
  report(run, drift);
  endProgram(status);
}

}  // namespace quorin
