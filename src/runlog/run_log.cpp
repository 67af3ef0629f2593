#include "runlog/run_log.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/run_state.h"
#include "runtime/commands.h"
#include "runtime/files.h"

namespace quorin {
namespace {

// The words that begin the log's lines, and the clock that ends each.
constexpr std::string_view startLead = "Start Run ";
constexpr std::string_view endLead = "End Run ";
constexpr std::string_view deletionLead = "Deleting:";
constexpr std::string_view skippedLead = "Skipping:";
constexpr std::string_view overLimitLead = "Over limit:";

// A log line: its lead, its field, then the clock (time, a blank, date, of
// one reading), written as the one text that they make together with its
// end. Made in room of its own: a run writes thousands of them, each of a
// name field (a longer field, the limit's words, is made in a string).
// A line that must be on record before what follows it goes out at once.
enum class Out { withTheBuffer, atOnce };
void writeLogLine(std::string_view lead, std::string_view field = {},
                  Out out = Out::withTheBuffer) {
  const std::string_view clock = clockStamp();
  const std::size_t size = lead.size() + field.size() + clock.size() + 2;
  std::array<char, 96> room;
  std::string longer;
  char* const begin = size <= room.size() ? room.data() : (longer.resize(size), longer.data());
  char* at = std::copy(lead.begin(), lead.end(), begin);
  at = std::copy(field.begin(), field.end(), at);
  at = std::copy(clock.begin(), clock.end(), at);
  *at++ = '\r';
  *at++ = '\n';
  const std::string_view line(begin, size);  // the line and its end together
  if (out == Out::atOnce) {
    writeBytesOut(runLogFile, line);
  } else {
    writeBytes(runLogFile, line);
  }
}

}  // namespace

void checkWorkingFolder() {
  checkUnsharedFolder("QUORIN.LOG", "the working folder");
  checkRunnersOwn("QUORIN.LOG", "the working folder");
  for (const char* steering : {"QUORIN.CFG", "QUORIN.LOG", "QUORIN.PND"}) {
    checkRunnersOwn(steering);
  }
}

void writeStartLine() {
  // What steers a run (its configuration, its log, its record of pending
  // strikes, the folder that holds them) may be changed by its runner
  // alone: another user who could would choose what it deletes. Refused
  // before anything is written.
  checkWorkingFolder();
  // Runs in one working folder take turns, also when the log was renamed
  // by a rotation since the other began.
  holdFolderOf("QUORIN.LOG", "the working folder");
  openFile("a", runLogFile, "QUORIN.LOG");
  keepOwnersToWrite(runLogFile);  // a log made under a loose umask stays the runner's to write
  writeLogLine(startLead);
}

void writeDeletionLine(const Text& nameField) {
  // On record before the game is touched: a run killed at any moment leaves
  // no deleted game without its line.
  writeLogLine(deletionLead, nameField.view(), Out::atOnce);
}

void writeSkippedLine(const Text& nameField) {
  writeLogLine(skippedLead, nameField.view(), Out::atOnce);
}

void writeOverLimitLine(std::string_view words) {
  writeLogLine(overLimitLead, std::string(words) + " ");
}

void writeEndLineAndClose() {
  writeLogLine(endLead);
  closeFile(runLogFile);
}

}  // namespace quorin
