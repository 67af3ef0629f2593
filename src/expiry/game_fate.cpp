#include "expiry/game_fate.h"

namespace quorin {
namespace {

// The dot goes in as the ninth character: a shorter field has no room for it.
constexpr std::size_t dotPosition = 9;

// Nothing can be deleted through a name that holds a wildcard, a separator
// or a drive: it would reach other files than the game.
bool widensDeletion(const Text& dottedName) {
  return dottedName.view().find_first_of("*?\\/:") != std::string_view::npos;
}

}  // namespace

GameFate fateOf(const RunState& run, const Text& nameField) {
  GameFate fate;
  fate.date = gameDate(nameField, run.todayYear);
  fate.dayKey = dayKeyOf(fate.date);
  fate.age = run.todayKey - fate.dayKey;
  fate.expired = compareReals(fate.age, expiryAgeDays) == Ordering::greater;
  if (!fate.expired) return fate;
  RunError refusal = RunError::illegalFunctionCall;
  if (std::optional<Text> deletable = deletableNameOf(nameField, &refusal)) {
    fate.dottedName = std::move(*deletable);
  } else {
    fate.refusal = refusal;
  }
  return fate;
}

std::optional<Text> deletableNameOf(const Text& nameField, RunError* refusal) {
  RunError unused = RunError::illegalFunctionCall;
  RunError& why = refusal != nullptr ? *refusal : unused;
  if (nameField.size() < dotPosition) {
    why = RunError::illegalFunctionCall;
    return std::nullopt;
  }
  Text dottedName = dottedNameOf(nameField);
  if (widensDeletion(dottedName)) {
    why = RunError::badFileName;
    return std::nullopt;
  }
  return dottedName;
}

Text dottedNameOf(const Text& nameField) {
  Text dottedName;
  assignText(nameField, dottedName);
  setMidText(dottedName, dotPosition, 1, ".");
  return dottedName;
}

}  // namespace quorin
