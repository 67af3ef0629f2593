#include "expiry/game_fate.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace quorin {
namespace {

// The dot goes in as the ninth character: a shorter field has no room for it.
constexpr std::size_t dotPosition = 9;

// Nothing can be deleted through a name that holds a wildcard, a separator
// or a drive: it would reach other files than the game.
// (A table of its own: find_first_of searches the set for every character.)
constexpr std::array<bool, 256> wideningBytes = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("*?\\/:")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
bool widensDeletion(std::string_view dottedName) {
  bool widens = false;
  for (const char c : dottedName) widens |= wideningBytes[static_cast<unsigned char>(c)];
  return widens;
}

// A name field as it stands in the listing: twelve characters at most.
constexpr std::size_t listedFieldLength = 12;

// The name a game is deleted under, written into its place (left empty
// where none can be), and why no deletion can be made through it. Dotted in
// a room of its own (a longer field than a listed one in a string), then
// taken into the text's room.
std::optional<RunError> makeDeletionName(const Text& nameField, Text& dottedName) {
  const std::string_view field = nameField.view();
  if (field.size() < dotPosition) return RunError::illegalFunctionCall;
  std::array<char, listedFieldLength> room;
  std::string longer;
  char* const dotted =
      field.size() <= room.size() ? room.data() : (longer.resize(field.size()), longer.data());
  std::copy(field.begin(), field.end(), dotted);
  dotted[dotPosition - 1] = '.';
  const std::string_view name(dotted, field.size());
  if (widensDeletion(name)) {
    dottedName = Text();
    return RunError::badFileName;
  }
  dottedName.assign(name);
  return std::nullopt;
}

}  // namespace

void decideFate(const RunState& run, const Text& nameField, GameFate& fate) {
  fate.date = gameDate(nameField, run.todayYear);
  fate.dayKey = dayKeyOf(fate.date);
  fate.age = run.todayKey - fate.dayKey;
  fate.expired =
      compareReals(fate.age, static_cast<Real>(run.options.expiryAge)) == Ordering::greater;
  if (!fate.expired) return;
  fate.refusal = makeDeletionName(nameField, fate.dottedName);
}

DeletionName deletionNameOf(const Text& nameField) {
  DeletionName name;
  name.refusal = makeDeletionName(nameField, name.dottedName);
  return name;
}

std::vector<Text> gamesToDelete(const RunState& run) {
  std::vector<Text> games;
  const int count = realToInt(run.games.count);
  for (int index = 1; index <= count; ++index) {
    GameFate fate;
    try {
      decideFate(run, run.games.names[static_cast<std::size_t>(index)], fate);
    } catch (const RaisedError&) {
      continue;
    }
    if (fate.expired && !fate.refusal) games.push_back(std::move(fate.dottedName));
  }
  return games;
}

std::string shownNameOf(const Text& nameField) {
  const DeletionName name = deletionNameOf(nameField);
  return std::string(name.refusal ? nameField.view() : name.dottedName.view());
}

}  // namespace quorin
