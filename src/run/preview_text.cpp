// The preview as a person reads it: a line for each finding, as it is found.
#include <cstdio>
#include <optional>
#include <string>

#include "run/preview_view.h"
#include "runtime/console.h"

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
void print(std::string line) {
  if (!consoleState().outputRedirected && line.size() > lineWidth) line.resize(lineWidth);
  printPlain(line);
}

// The name as the preview's first column shows it: twelve characters.
std::string columnName(const Text& field) {
  std::string shown = shownNameOf(field);
  shown.resize(12, ' ');
  return shown;
}

// The game's columns, up to what a run would do: no date and no age where
// the date fields raised or the game is not reached.
std::string leadOf(const Text& field, const GameFate* fate) {
  if (!fate) return columnName(field) + "  ";
  char ageText[16];
  std::snprintf(ageText, sizeof ageText, "%6.0f", static_cast<double>(fate->age));
  return columnName(field) + "  " + dateOf(fate->date) + "  " + (fate->date ? ageText : "     -") +
         "  ";
}

std::string plural(int count, std::string_view one, std::string_view more) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : more);
}

std::string whatIsDone(const GameFinding& finding) {
  switch (finding.verdict) {
    case Verdict::keep:
      return "keep";
    case Verdict::remove:
      if (finding.lineKept) return "delete  line kept: " + finding.why;
      if (finding.struck.number == 0) return "delete  " + finding.why;
      return "delete  line " + std::to_string(finding.struck.number) + ": " +
             std::string(finding.struck.text);
    case Verdict::skip:
      return "skip: a run would skip it (" + finding.why + ")";
    case Verdict::stop:
      return "refused: a run would stop here (" + finding.why + ")";
    case Verdict::notReached:
      break;
  }
  return "not reached: the run stops before it";
}

class TextPreview : public PreviewView {
 public:
  void begin() override { printPlain("GAME          DATE           AGE  WHAT A RUN WOULD DO"); }

  void warning(std::string_view words) override {
    print("a run would warn: " + std::string(words));
  }
  void recovered(const RecoveredStrike& strike, std::string_view otherList) override {
    std::string where = "line " + std::to_string(strike.line.number);
    if (!otherList.empty()) where.append(" of ").append(otherList);
    print(columnName(strike.game) + "  by a stopped run    recovered  " + where + ": " +
          std::string(strike.line.text));
  }
  void overLimit(std::string_view words) override {
    print("over the limit, a run deletes nothing: " + std::string(words));
  }
  void game(const Text& field, const GameFinding& finding) override {
    if (finding.verdict == Verdict::stop) stoppedAt_ = columnName(field) + " (" + finding.why + ")";
    print(leadOf(field, finding.fate) + whatIsDone(finding));
  }
  void finish(const PreviewTotals& totals, int) override {
    std::string summary = plural(totals.games, "game", "games") + ", " +
                          std::to_string(totals.deletions) + " to delete, " +
                          plural(totals.strikes, "list line", "list lines") + " to strike";
    if (totals.recovered > 0) summary += " (" + std::to_string(totals.recovered) + " recovered)";
    if (totals.skips > 0) summary += ", " + std::to_string(totals.skips) + " to skip";
    if (!stoppedAt_.empty()) summary += "; a run stops at " + stoppedAt_;
    if (totals.overLimit) summary += "; over --max-delete, a run deletes nothing";
    printPlain(summary);
  }
  void failed(const RaisedError&) override {}

 private:
  std::string stoppedAt_;  // the game a run stops at, and why
};

}  // namespace

std::unique_ptr<PreviewView> textPreview() {
  return std::make_unique<TextPreview>();
}

}  // namespace quorin
