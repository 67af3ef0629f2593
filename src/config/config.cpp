#include "config/config.h"

#include "runtime/files.h"

namespace quorin {

void readConfiguration(RunState& run) {
  RunConfig& config = run.config;
  openFile("I", workFile, "QUORIN.CFG");
  readLine(workFile, config.gameDirPrefix);
  readLine(workFile, config.listFilePath);
  closeFile(workFile);
}

namespace {

void addWords(RaisedError& error, std::string_view words) {
  if (!error.refusal.empty()) error.refusal += ' ';
  error.refusal.append(words);
}

// What a configuration line holds that a user would not see in an editor.
void explainLine(RaisedError& error, const Text& line, std::string_view which) {
  const std::string_view bytes = line.view();
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    addWords(error,
             "(" + std::string(which) + " of QUORIN.CFG starts with a UTF-8 byte-order mark)");
  }
  if (bytes.find('\n') != std::string_view::npos) {
    addWords(error, "(" + std::string(which) +
                        " of QUORIN.CFG holds a line feed without a carriage return)");
  }
}

// Whether line 1, as QUORIN.CFG holds it on disk, ends with CR CR: a file
// made CR LF twice over reads as line 1 and an empty line 2.
bool firstLineEndsWithCarriageReturns(const RunState& run) {
  const std::size_t length = run.config.gameDirPrefix.size();
  // For a prefix of 6 bytes this asks for 8 and tests the last two: CR LF is the normal end, CR CR
  // the doubled one. A shorter file fails the size check.
  const std::string start = startOfFile("QUORIN.CFG", length + 2);
  return start.size() == length + 2 && start.ends_with("\r\r");
}

}  // namespace

void explainConfigurationFailure(const RunState& run, RaisedError& error) {
  if (error.number == RunError::inputPastEndOfFile && error.subject.written == "QUORIN.CFG") {
    addWords(error, "(its lines must end with CR LF)");
    return;
  }
  // An empty path gives the error nothing to name, so its subject is replaced, not just extended.
  if (error.number == RunError::badFileNameOrNumber && run.config.listFilePath.empty()) {
    error.subject = Subject{"the list file's path, line 2 of QUORIN.CFG, is empty", {}, {}};
    if (firstLineEndsWithCarriageReturns(run)) {
      addWords(error,
               "(line 1 ends with more than one CR, which reads as an empty line 2: "
               "end each line with one CR and its LF)");
    }
    return;
  }
  explainLine(error, run.config.gameDirPrefix, "line 1");
  explainLine(error, run.config.listFilePath, "line 2");
}

}  // namespace quorin
