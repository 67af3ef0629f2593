// What the preview finds, told one finding at a time to the form it is shown
// in: lines a person reads, or one JSON document for a script (--json).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "expiry/game_fate.h"
#include "gamelist/game_list.h"
#include "gamelist/pending_strikes.h"
#include "runtime/errors.h"
#include "runtime/text.h"

namespace quorin {

// What a run would do with one game.
enum class Verdict { keep, remove, skip, stop, notReached };

struct GameFinding {
  Verdict verdict = Verdict::keep;
  const GameFate* fate = nullptr;  // none where its date fields raised, or it is not reached
  StruckLine struck;               // remove: the line a run strikes (number 0: none)
  bool lineKept = false;           // remove: another file answers to the name, its line stays
  std::string why;  // skip, stop: the error's message; remove without a line: why none
};

struct PreviewTotals {
  int games = 0;
  int deletions = 0;
  int strikes = 0;  // the recovered ones among them
  std::size_t recovered = 0;
  int skips = 0;
  bool overLimit = false;
};

class PreviewView {
 public:
  virtual ~PreviewView() = default;
  // The pass begins: the steps before it found nothing to refuse.
  virtual void begin() = 0;
  // What a run would warn of before its pass.
  virtual void warning(std::string_view words) = 0;
  // A strike a stopped run left to make; the list it is in where that is not
  // the run's own list, else empty.
  virtual void recovered(const RecoveredStrike& strike, std::string_view otherList) = 0;
  virtual void overLimit(std::string_view words) = 0;
  virtual void game(const Text& field, const GameFinding& finding) = 0;
  // The totals, and the status a run would end with: the JSON form ends the
  // program with the document.
  virtual void finish(const PreviewTotals& totals, int status) = 0;
  // A preview stopped by an error that is no game's: the text form returns,
  // leaving the error its report; the JSON form ends the program with the
  // document.
  virtual void failed(const RaisedError& error) = 0;
};

std::unique_ptr<PreviewView> textPreview();
std::unique_ptr<PreviewView> jsonPreview();

}  // namespace quorin
