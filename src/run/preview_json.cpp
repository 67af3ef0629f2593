// The preview as one JSON document: each game with its fate, the lines a run
// strikes, the skips with their reasons and the status a run would end with.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "run/json_document.h"
#include "run/preview_view.h"

namespace quorin {
namespace {

// The fates by their names in the document.
constexpr std::string_view fateNames[] = {"keep", "delete", "skip", "stop", "not reached"};

Json dateOf(const std::optional<GameDate>& date) {
  if (!date) return nullptr;
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date->year, date->month, date->day);
  return text;
}

// The date and the age in whole days, as the text form rounds it; none
// where the fields form no date.
void addDateAndAge(Json& game, const GameFate& fate) {
  game["date"] = dateOf(fate.date);
  game["age"] = fate.date ? Json(std::lrint(fate.age)) : Json();
}

Json gameOf(const Text& field, const GameFinding& finding) {
  Json game;
  game["game"] = shownNameOf(field);
  if (finding.fate) addDateAndAge(game, *finding.fate);
  game["fate"] = fateNames[static_cast<std::size_t>(finding.verdict)];
  if (finding.verdict == Verdict::remove) {
    game["line"] = finding.struck.number ? Json(finding.struck.number) : Json();
    if (finding.struck.number) game["text"] = std::string(finding.struck.text);
  }
  if (!finding.why.empty()) game["why"] = finding.why;
  return game;
}

class JsonPreview : public PreviewView {
 public:
  // A preview refused before its pass holds only the error.
  void begin() override {
    document_["warnings"] = Json::array();
    document_["over_limit"] = nullptr;
    document_["recovered"] = Json::array();
    document_["games"] = Json::array();
  }
  void warning(std::string_view words) override { document_["warnings"].push_back(words); }
  void recovered(const RecoveredStrike& strike, std::string_view otherList) override {
    Json recovered;
    recovered["game"] = shownNameOf(strike.game);
    recovered["line"] = strike.line.number;
    recovered["text"] = std::string(strike.line.text);
    if (!otherList.empty()) recovered["list"] = otherList;
    document_["recovered"].push_back(std::move(recovered));
  }
  void overLimit(std::string_view words) override { document_["over_limit"] = words; }
  void game(const Text& field, const GameFinding& finding) override {
    document_["games"].push_back(gameOf(field, finding));
  }
  void finish(const PreviewTotals& totals, int status) override {
    document_["totals"] = {{"games", totals.games},
                           {"deletions", totals.deletions},
                           {"strikes", totals.strikes},
                           {"recovered", totals.recovered},
                           {"skips", totals.skips}};
    finished_ = true;
    endWithDocument(document_, status);
  }
  // The document that could not be written is not tried again.
  void failed(const RaisedError& error) override {
    if (!finished_) endWithDocument(document_, error);
  }

 private:
  Json document_ = documentFor("dry-run");
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<PreviewView> jsonPreview() {
  return std::make_unique<JsonPreview>();
}

}  // namespace quorin
