#include "run/preview.h"

#include <memory>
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
#include "run/preview_view.h"
#include "runtime/commands.h"
#include "runtime/errors.h"
#include "runtime/files.h"

namespace quorin {
namespace {

// The pass's decisions as findings for the view: each one by the run's own
// pass and the removal's own checks, with nothing deleted.
class PreviewActions : public PassActions {
 public:
  explicit PreviewActions(PreviewView& view) : view_(view) {}

  void kept(const Text& field, const GameFate& fate) override { tell(field, Verdict::keep, &fate); }
  void announced(const Text&) override {}
  bool remove(RunState&, const Text&, const Text& path) override { return checkRemovable(path); }
  void removed(const Text& field, const GameFate& fate, bool twinAnswers,
               const StruckLine& struck) override {
    ++totals_.deletions;
    GameFinding finding;
    finding.verdict = Verdict::remove;
    finding.fate = &fate;
    if (twinAnswers) {
      finding.lineKept = true;
      finding.why = "another file answers to its name";
    } else if (struck.number == 0) {
      finding.why = "not in the list";
    } else {
      ++totals_.strikes;
      finding.struck = struck;
    }
    view_.game(field, finding);
  }
  void skipped(const Text& field, const GameFate* fate, const RaisedError& error) override {
    tell(field, Verdict::skip, fate, messageOf(error));
  }
  void stopped(const Text& field, const GameFate* fate, const RaisedError& error) override {
    // A condition that is no game's (out of memory and the like) ends the
    // preview as it ends the run.
    if (!error.number) return;
    stopped_ = true;
    tell(field, Verdict::stop, fate, messageOf(error));
  }

  // Where the run stops, the games after it are not reached.
  bool stopped() const { return stopped_; }
  void notReached(const Text& field) { tell(field, Verdict::notReached, nullptr); }
  PreviewTotals totals() const { return totals_; }

 private:
  void tell(const Text& field, Verdict verdict, const GameFate* fate, std::string why = {}) {
    GameFinding finding;
    finding.verdict = verdict;
    finding.fate = fate;
    finding.why = std::move(why);
    view_.game(field, finding);
  }
  static std::string messageOf(const RaisedError& error) {
    return std::string(errorMessage(*error.number));
  }

  PreviewView& view_;
  PreviewTotals totals_;
  bool stopped_ = false;
};

// The strikes a run makes first, for a run that was stopped before it had
// made them: shown before the games, in the run's own order.
void showRecoveredStrikes(const RunState& run, const PendingPreview& pending, PreviewView& view) {
  if (!pending.note.empty()) view.warning(pending.note);
  const bool ownList = pending.listPath.view() == run.config.listFilePath.view();
  for (const RecoveredStrike& strike : pending.strikes) {
    view.recovered(strike, ownList ? std::string_view() : pending.listPath.view());
  }
}

// The status a run would end with: over the limit 4, stopped at a game 1,
// with games skipped 3, else 0.
int previewPass(RunState& run, const PendingPreview& pending, PreviewView& view) {
  view.begin();
  if (const std::string words = prefixNamingAFolder(run); !words.empty()) view.warning(words);
  showRecoveredStrikes(run, pending, view);
  // Over the limit a run deletes nothing: said first, and the games shown
  // as a run without the limit would take them.
  const LimitVerdict over = deletionLimitVerdict(run);
  if (over.exceeded) view.overLimit(over.words);
  PreviewActions actions(view);
  try {
    expiryPass(run, actions);
  } catch (const RaisedError&) {
    if (!actions.stopped()) throw;
    const Real count = run.games.count;
    for (run.currentIndex = run.currentIndex + 1;
         compareReals(run.currentIndex, count) != Ordering::greater;
         run.currentIndex = run.currentIndex + 1) {
      actions.notReached(slotOf(run.games.names, run.currentIndex));
    }
  }
  PreviewTotals totals = actions.totals();
  totals.games = realToInt(run.games.count);
  totals.recovered = pending.strikes.size();
  totals.strikes += static_cast<int>(totals.recovered);
  totals.skips = run.gamesSkipped;
  totals.overLimit = over.exceeded;
  const int status = over.exceeded          ? exitOverLimit
                     : actions.stopped()    ? exitFailed
                     : run.gamesSkipped > 0 ? exitSkipped
                                            : exitNormal;
  view.finish(totals, status);
  return status;
}

// The run's steps up to its pass, and the pass, shown to the view.
int preview(const RunOptions& options, PreviewView& view) {
  RunState run;
  run.options = options;
  // Where a run would be refused, so is the preview.
  checkWorkingFolder();
  holdWorkingFolderUnlessAtWork();
  explained(run, readConfiguration);
  PendingPreview pending = previewPendingStrikes();
  explained(run, buildGameTablePrivately);
  explained(run, loadGameList);
  // The pass works on the list as the strikes a run makes first leave it.
  if (!pending.strikes.empty() && pending.listPath.view() == run.config.listFilePath.view()) {
    run.list = std::move(pending.list);
  }
  computeTodayKey(run);
  return previewPass(run, pending, view);
}

}  // namespace

void previewRun(const RunOptions& options) {
  const std::unique_ptr<PreviewView> view = options.json ? jsonPreview() : textPreview();
  int status = exitNormal;
  try {
    status = preview(options, *view);
  } catch (const RaisedError& error) {
    view->failed(error);
    throw;
  }
  // Ended with the status the run would end with: a pre-flight check.
  endProgram(status);
}

}  // namespace quorin
