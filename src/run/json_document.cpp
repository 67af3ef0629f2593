#include "run/json_document.h"

#include <string>

#include "runtime/console.h"

namespace quorin {
namespace {

// The error as the line on standard error tells it, without the program's
// name and the line's end.
Json errorOf(const RaisedError& error) {
  std::string line = diagnosticLine(error);
  constexpr std::string_view lead = "quorin: ";
  if (line.starts_with(lead)) line.erase(0, lead.size());
  if (line.ends_with('\n')) line.pop_back();
  Json told;
  told["number"] = error.number ? Json(static_cast<int>(*error.number)) : Json();
  told["text"] = line;
  return told;
}

void write(Json& document, int status) {
  document["status"] = status;
  // In ASCII alone, every other character escaped: no control, C1 ones
  // included, reaches a terminal the document is shown on.
  printDocument(document.dump(2, ' ', true, Json::error_handler_t::replace) + "\n");
}

}  // namespace

Json documentFor(std::string_view command) {
  Json document;
  document["command"] = std::string(command);
  document["status"] = nullptr;
  return document;
}

[[noreturn]] void endWithDocument(Json& document, int status) {
  write(document, status);
  endProgram(status);
}

[[noreturn]] void endWithDocument(Json& document, const RaisedError& error) {
  document["error"] = errorOf(error);
  write(document, exitStatusOf(error));
  endWithoutReport(error);
}

}  // namespace quorin
