#include "run/preview.h"

#include <cstdio>
#include <string>

#include "config/config.h"
#include "expiry/day_key.h"
#include "expiry/deletion_limit.h"
#include "expiry/expiry_pass.h"
#include "expiry/game_fate.h"
#include "expiry/listing.h"
#include "gamelist/game_list.h"
#include "gamelist/pending_strikes.h"
#include "guard/run_guard.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/files.h"

namespace quorin {
namespace {

constexpr std::size_t lineWidth = 79;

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
  const DeletionName name = deletionNameOf(field);
  std::string shown(name.refusal ? field.view() : name.dottedName.view());
  shown.resize(12, ' ');
  return shown;
}

std::string plural(int count, std::string_view one, std::string_view more) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : more);
}

// What the preview prints for the pass's decisions: each one a line, by the
// run's own pass and the removal's own checks, with nothing deleted.
class PreviewActions : public PassActions {
 public:
  explicit PreviewActions(const RunState& run) : run_(run) {}

  void kept(const Text& field, const GameFate& fate) override {
    print(lineOf(field, fate) + "keep");
  }
  void announced(const Text&) override {}
  bool remove(RunState&, const Text&, const Text& path) override { return checkRemovable(path); }
  void removed(const Text& field, const GameFate& fate, bool twinAnswers,
               const StruckLine& struck) override {
    ++totals_.deletions;
    if (twinAnswers) {
      return print(lineOf(field, fate) + "delete  line kept: another file answers to its name");
    }
    if (struck.number == 0) return print(lineOf(field, fate) + "delete  not in the list");
    ++totals_.strikes;
    print(lineOf(field, fate) + "delete  line " + std::to_string(struck.number) + ": " +
          std::string(struck.text));
  }
  void skipped(const Text& field, const GameFate* fate, const RaisedError& error) override {
    print(leadOf(field, fate) + "skip: a run would skip it (" + messageOf(error) + ")");
  }
  void stopped(const Text& field, const GameFate* fate, const RaisedError& error) override {
    // A condition that is no game's (out of memory and the like) ends the
    // preview as it ends the run.
    if (!error.number) return;
    stoppedAt_ = shownName(field) + " (" + messageOf(error) + ")";
    print(leadOf(field, fate) + "refused: a run would stop here (" + messageOf(error) + ")");
  }

  // Where the run stops, the games after it are not reached.
  bool stopped() const { return !stoppedAt_.empty(); }
  static void notReached(const Text& field) {
    print(shownName(field) + "  not reached: the run stops before it");
  }
  std::string summary(int games, std::size_t recovered) const {
    const int strikes = totals_.strikes + static_cast<int>(recovered);
    std::string summary = plural(games, "game", "games") + ", " +
                          std::to_string(totals_.deletions) + " to delete, " +
                          plural(strikes, "list line", "list lines") + " to strike";
    if (recovered > 0) summary += " (" + std::to_string(recovered) + " recovered)";
    if (run_.gamesSkipped > 0) summary += ", " + std::to_string(run_.gamesSkipped) + " to skip";
    if (stopped()) summary += "; a run stops at " + stoppedAt_;
    return summary;
  }

 private:
  struct Totals {
    int deletions = 0;
    int strikes = 0;
  };

  static std::string messageOf(const RaisedError& error) {
    return std::string(errorMessage(*error.number));
  }
  static std::string lineOf(const Text& field, const GameFate& fate) {
    char ageText[16];
    std::snprintf(ageText, sizeof ageText, "%6.0f", static_cast<double>(fate.age));
    return shownName(field) + "  " + dateOf(fate.date) + "  " + (fate.date ? ageText : "     -") +
           "  ";
  }
  // A game whose date fields raised shows no date and no age.
  static std::string leadOf(const Text& field, const GameFate* fate) {
    return fate ? lineOf(field, *fate) : shownName(field) + "  ";
  }
  static void print(const std::string& line) { printPlain(fitted(line)); }

  const RunState& run_;
  Totals totals_;
  std::string stoppedAt_;  // the game a run stops at, and why
};

// The strikes a run makes first, for a run that was stopped before it had
// made them: shown before the games, in the run's own order.
void showRecoveredStrikes(const RunState& run, const PendingPreview& pending) {
  if (!pending.note.empty()) printPlain(fitted("a run would warn: " + pending.note));
  const bool ownList = pending.listPath.view() == run.config.listFilePath.view();
  for (const RecoveredStrike& strike : pending.strikes) {
    std::string where = "line " + std::to_string(strike.line.number);
    if (!ownList) where += " of " + std::string(pending.listPath.view());
    printPlain(fitted(shownName(strike.game) + "  by a stopped run    recovered  " + where + ": " +
                      std::string(strike.line.text)));
  }
}

// The status a run would end with: over the limit 4, stopped at a game 1,
// with games skipped 3, else 0.
int previewPass(RunState& run, const PendingPreview& pending) {
  printPlain("GAME          DATE           AGE  WHAT A RUN WOULD DO");
  if (const std::string words = prefixNamingAFolder(run); !words.empty()) {
    printPlain(fitted("a run would warn: " + words));
  }
  showRecoveredStrikes(run, pending);
  // Over the limit a run deletes nothing: said first, and the games shown
  // as a run without the limit would take them.
  const LimitVerdict over = deletionLimitVerdict(run);
  if (over.exceeded) printPlain(fitted("over the limit, a run deletes nothing: " + over.words));
  PreviewActions actions(run);
  try {
    expiryPass(run, actions);
  } catch (const RaisedError&) {
    if (!actions.stopped()) throw;
    const Real count = run.games.count;
    for (run.currentIndex = run.currentIndex + 1;
         compareReals(run.currentIndex, count) != Ordering::greater;
         run.currentIndex = run.currentIndex + 1) {
      PreviewActions::notReached(slotOf(run.games.names, run.currentIndex));
    }
  }
  std::string summary = actions.summary(realToInt(run.games.count), pending.strikes.size());
  if (over.exceeded) summary += "; over --max-delete, a run deletes nothing";
  printPlain(summary);
  if (over.exceeded) return exitOverLimit;
  if (actions.stopped()) return exitFailed;
  return run.gamesSkipped > 0 ? exitSkipped : exitNormal;
}

}  // namespace

void previewRun(const RunOptions& options) {
  RunState run;
  run.options = options;
  // Where a run would be refused, so is the preview.
  checkWorkingFolder();
  explained(run, readConfiguration);
  PendingPreview pending = previewPendingStrikes();
  explained(run, buildGameTablePrivately);
  explained(run, loadGameList);
  // The pass works on the list as the strikes a run makes first leave it.
  if (!pending.strikes.empty() && pending.listPath.view() == run.config.listFilePath.view()) {
    run.list = std::move(pending.list);
  }
  computeTodayKey(run);
  // Ended with the status the run would end with: a pre-flight check.
  endProgram(previewPass(run, pending));
}

}  // namespace quorin
