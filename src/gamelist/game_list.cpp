#include "gamelist/game_list.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "gamelist/pending_strikes.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/safety.h"

namespace quorin {

namespace {

// A line goes into the table's own room; past 32767 lines the count's
// conversion raises 6 "Overflow" before anything is stored.
void addLine(ListTable& list, std::string_view line) {
  list.count = list.count + 1;
  realToInt(list.count);
  list.lines.add(line);
}

// A list written with line feeds alone would read as one line, and the first
// deletion would strike the whole list: a line feed ends a list line too
// (with a carriage return right before it). A line feed at the end of what
// was read ends its last line, no more.
void addLinesOf(ListTable& list, std::string_view read) {
  for (std::size_t feed = read.find('\n'); feed != std::string_view::npos; feed = read.find('\n')) {
    // A carriage return right before the line feed is that line's end, as
    // the rewrite writes it: kept, it would come back as a line of its own.
    const bool carriageReturn = feed > 0 && read[feed - 1] == '\r';
    addLine(list, read.substr(0, feed - (carriageReturn ? 1 : 0)));
    // So is one right after it (a line feed and a carriage return, the
    // other way round): kept, it would end a line of its own when the list
    // is read again, and a second run would not give back the first's list.
    const bool returnAfter = feed + 1 < read.size() && read[feed + 1] == '\r';
    read.remove_prefix(feed + 1 + (returnAfter ? 1 : 0));
    if (read.empty()) return;
  }
  addLine(list, read);
}

// The run's own files: a list named as one of them would be written over
// it, or it over the list.
constexpr std::string_view runFiles[] = {"QUORIN.CFG", "QUORIN.LOG", "QUORIN.PND", "GAMHLD.DIR"};

// Whether two full paths name one file: their separators are kept as
// written, '\' or '/'.
bool sameFullPath(std::string_view one, std::string_view other) {
  return std::ranges::equal(one, other, [](char a, char b) {
    return a == b || ((a == '\\' || a == '/') && (b == '\\' || b == '/'));
  });
}

void checkNoRunFile(const Text& path) {
  const NormalisedPath list = normalisePath(path);
  for (const std::string_view own : runFiles) {
    if (!sameFullPath(normalisePath(Text(own)).fullPath.view(), list.fullPath.view())) continue;
    noteSubject("the list file", path.view(), list.fullPath.view());
    raiseRunError(RunError::pathFileAccessError,
                  "is the run's own " + std::string(own) +
                      ": line 2 of QUORIN.CFG must name a list file of its own");
  }
}

}  // namespace

void loadList(const Text& path, ListTable& list) {
  // The rewrite puts a whole new list in the old one's place: that must be
  // possible before any game is deleted, and before a list that is no
  // regular file (a device that never ends) is read. An empty path is left
  // to the open, which names it.
  if (!path.empty()) {
    checkNoRunFile(path);
    checkUnsharedFolder(path, "the list's folder");
    checkReplaceable(path);
  }
  openFile("I", workFile, path);
  // (No more room than the text storage could ever hold: the load ends
  // there with 14 all the same.)
  const std::int64_t length = dataLengthAtOpen(workFile);
  if (length > 0) {
    list.lines.reserve(std::min(static_cast<std::size_t>(length), defaultTextStorageSize));
  }
  try {
    for (std::string_view line; nextLineIfAny(workFile, line);) addLinesOf(list, line);
  } catch (RaisedError& error) {
    // The table is full: 6 "Overflow", named for what it is.
    if (error.number == RunError::overflow) {
      error.subject = Subject{"the list file", std::string(path.view()),
                              std::string(normalisePath(path).fullPath.view())};
      error.refusal = "holds more than 32767 lines, more than a list may have";
    }
    throw;
  }
  list.lastLineOpen = endsInAWritersLine(workFile);
  closeFile(workFile);
}

void loadGameList(RunState& run) {
  loadList(run.config.listFilePath, run.list);
}

StruckLine strikeFirstLineNaming(ListTable& list, const Text& dottedName, std::size_t within) {
  const auto count = std::min(static_cast<std::size_t>(realToInt(list.count)), within);
  StruckLine struck;
  struck.number = list.strikeIndex.takeFirstLineHolding(dottedName.view(), list.lines, count);
  if (struck.number != 0) {
    struck.text = list.lines[struck.number];
    list.lines.strike(struck.number);
  }
  return struck;
}

void openNewList(const Text& path, const ListTable& list) {
  openFile("O", workFile, path);
  for (Real i = 1; compareReals(i, list.count) != Ordering::greater; i = i + 1) {
    const std::string_view line = list.lines[static_cast<std::size_t>(realToInt(i))];
    if (line.empty()) continue;
    const bool open = list.lastLineOpen && compareReals(i, list.count) == Ordering::equal;
    if (open) {
      writeBytes(workFile, line);  // a writer's line, which its rest ends
    } else {
      writeLineBytes(workFile, line);
    }
  }
}

void rewriteGameList(RunState& run) {
  startPendingRecord(run);
  openNewList(run.config.listFilePath, run.list);
  try {
    notePendingNewList(run);
  } catch (const RaisedError&) {
    // Not known to the record, the new list is not put in place: the list
    // stays as it was read, and the record finishes its strikes.
    abandonFile(workFile);
    throw;
  }
  closeFile(workFile);
  // In place: nothing is pending any more, whatever fails from here on.
  dropPendingRecord(run);
  removeReplacedFiles();
}

}  // namespace quorin
