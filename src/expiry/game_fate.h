// A game's fate: what a run does with one name field of the game table. The
// run's pass and the preview both take it from here, so that the preview
// says what the run does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "expiry/day_key.h"
#include "runtime/errors.h"
#include "runtime/text.h"

namespace quorin {

struct GameFate {
  std::optional<GameDate> date;  // none: the fields form no date
  Real dayKey = 0;
  Real age = 0;  // days, from today's key
  bool expired = false;
  // An expired game that no deletion can reach: the run logs it and ends
  // with this error.
  std::optional<RunError> refusal;
  // The name an expired game is deleted under, and that its list line holds.
  Text dottedName;
};

// The fate of a name field on the run's day, decided into a fate of the
// caller's (a fresh one): the pass decides thousands. A date field that ends
// a run (a "%" or "&" that reads as no number) raises its error here, as in
// a run, and leaves the fate part made.
void decideFate(const RunState& run, const Text& nameField, GameFate& fate);

// The name a game is deleted under, or why no deletion can be made through
// its name field: too short for the dot (5), or a wildcard, a separator or
// a drive in it (64).
struct DeletionName {
  Text dottedName;  // empty when refused
  std::optional<RunError> refusal;
};
DeletionName deletionNameOf(const Text& nameField);

// The dotted names of the games the pass may delete, in listing order: each
// expired game with a name a deletion can take (one whose date fields raise
// is the pass's to stop at, or to skip).
std::vector<Text> gamesToDelete(const RunState& run);

// The name a report shows for a game, which its list line holds: the name
// it is deleted under, or the name field itself where it has none.
std::string shownNameOf(const Text& nameField);

}  // namespace quorin
