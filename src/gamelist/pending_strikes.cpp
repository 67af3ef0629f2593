#include "gamelist/pending_strikes.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_line.h"
#include "gamelist/game_list.h"
#include "runtime/commands.h"
#include "runtime/errors.h"
#include "runtime/files.h"

namespace quorin {
namespace {

// The record's lines, each ended by CR LF:
//   QUORIN pending strikes
//   List DEVICE INODE LENGTH DATALENGTH HASH LINES   the list as the run read it
//   PATH                                             the list file, as configured
//   PREFIX                                           the game folder prefix, as configured
//   Game LENGTH NAME                                 each game, before its unlink
//   New DEVICE INODE                                 the new list, before it takes the old one's
//   place
// A game's name comes with its length, so that a line cut short by a full
// disk is never read as another name (its game was not unlinked).
constexpr std::string_view recordPath = "QUORIN.PND";
constexpr std::string_view recordTitle = "QUORIN pending strikes";
constexpr std::string_view listLead = "List ";
constexpr std::string_view gameLead = "Game ";
constexpr std::string_view newLead = "New ";

// The blank-separated whole numbers of a line after its lead.
std::vector<std::uint64_t> numbersOf(std::string_view fields) {
  std::vector<std::uint64_t> numbers;
  while (!fields.empty()) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(fields.data(), fields.data() + fields.size(), number);
    if (error != std::errc{}) return {};
    numbers.push_back(number);
    fields.remove_prefix(static_cast<std::size_t>(end - fields.data()));
    if (!fields.empty() && fields.front() != ' ') return {};
    if (!fields.empty()) fields.remove_prefix(1);
  }
  return numbers;
}

struct PendingRecord {
  FileIdentity list;
  std::size_t listLines = 0;  // how many lines the list had: strikes fall among them
  Text listPath;
  Text gamePrefix;
  std::vector<Text> games;
  std::vector<FileIdentity> newLists;
};

void readHeader(PendingRecord& record) {
  Text line;
  readLine(pendingFile, line);
  if (line.view() != recordTitle || atEndOfFile(pendingFile) != 0) return;
  readLine(pendingFile, line);
  if (!line.view().starts_with(listLead) || atEndOfFile(pendingFile) != 0) return;
  const std::vector<std::uint64_t> n = numbersOf(line.view().substr(listLead.size()));
  if (n.size() != 6) return;
  record.list = {n[0], n[1], static_cast<std::int64_t>(n[2]), static_cast<std::int64_t>(n[3]),
                 n[4]};
  record.listLines = static_cast<std::size_t>(n[5]);
  readLine(pendingFile, record.listPath);
  if (atEndOfFile(pendingFile) != 0) return;
  readLine(pendingFile, record.gamePrefix);
}

// A game line whose name has the length it gives, or nothing.
std::optional<Text> gameOf(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::vector<std::uint64_t> length = numbersOf(line.substr(0, blank));
  const std::string_view name = line.substr(blank + 1);
  if (length.size() != 1 || length[0] != name.size() || name.empty()) return std::nullopt;
  return Text(name);
}

// What the record says; a record cut short before its games holds none.
PendingRecord readRecord() {
  PendingRecord record;
  openFile("I", pendingFile, Text(recordPath));
  if (atEndOfFile(pendingFile) == 0) readHeader(record);
  Text line;
  while (atEndOfFile(pendingFile) == 0) {
    readLine(pendingFile, line);
    const std::string_view text = line.view();
    if (text.starts_with(gameLead)) {
      if (std::optional<Text> game = gameOf(text.substr(gameLead.size()))) {
        record.games.push_back(std::move(*game));
      }
    } else if (text.starts_with(newLead)) {
      const std::vector<std::uint64_t> n = numbersOf(text.substr(newLead.size()));
      if (n.size() == 2) record.newLists.push_back({n[0], n[1], 0, 0, 0});
    }
  }
  closeFile(pendingFile);
  if (record.listPath.empty()) record.games.clear();
  return record;
}

bool sameFile(const FileIdentity& one, const FileIdentity& other) {
  return one.device == other.device && one.inode == other.inode;
}

void writeRecordLine(std::string_view text) {
  writeLine(pendingFile, Text(text));
}

// The new list open as the work file, before it takes the old one's place.
void writeNewListLine() {
  const FileIdentity made = identityOfOpen(workFile);
  writeRecordLine(std::string(newLead) + std::to_string(made.device) + ' ' +
                  std::to_string(made.inode));
}

void startRecord(RunState& run) {
  const std::optional<FileIdentity> read = identityAsRead(run.config.listFilePath);
  if (!read) raiseRunError(RunError::internalError);  // the list is read before any deletion
  createPrivateWhereNone(Text(recordPath));           // the runner's alone from its first moment
  openFile("A", pendingFile, Text(recordPath));
  writeRecordLine(recordTitle);
  writeRecordLine(std::string(listLead) + std::to_string(read->device) + ' ' +
                  std::to_string(read->inode) + ' ' + std::to_string(read->fileLength) + ' ' +
                  std::to_string(read->dataLength) + ' ' + std::to_string(read->dataHash) + ' ' +
                  std::to_string(realToInt(run.list.count)));
  writeRecordLine(run.config.listFilePath.view());
  writeRecordLine(run.config.gameDirPrefix.view());
  run.pendingRecorded = true;
}

void removeRecord() {
  deleteFiles(Text(recordPath));
}

// The strikes the record asks for, in the list it applies to, now that the
// list is known to be the one that run read: the first line (of those it
// had) naming each recorded game that is gone.
std::vector<RecoveredStrike> strikeRecordedGames(const PendingRecord& record, ListTable& list) {
  std::vector<RecoveredStrike> made;
  for (const Text& game : record.games) {
    if (!fileGone(joinText(record.gamePrefix, game))) continue;
    StruckLine struck = strikeFirstLineNaming(list, game, record.listLines);
    if (struck.number != 0) made.push_back({game, std::move(struck)});
  }
  return made;
}

// What the record asks of its list, worked out in the list table (loaded
// from the record's list path) with nothing changed on disk: the run
// carries it out, the preview shows it.
struct RecordedStrikes {
  std::vector<RecoveredStrike> made;       // empty: none to make
  std::optional<RaisedError> listChanged;  // the list is not the one that run read
};
RecordedStrikes recordedStrikes(const PendingRecord& record, ListTable& list) {
  loadList(record.listPath, list);
  const std::optional<FileIdentity> now = identityAsRead(record.listPath);
  for (const FileIdentity& placed : record.newLists) {
    // That run's new list is in place: its strikes are made.
    if (now && sameFile(*now, placed)) return {};
  }
  try {
    checkBeginsAsRead(record.listPath, record.list);
  } catch (const RaisedError& error) {
    return {{}, error};
  }
  return {strikeRecordedGames(record, list), std::nullopt};
}

void finishRecord(const PendingRecord& record) {
  ListTable list;
  const RecordedStrikes asked = recordedStrikes(record, list);
  if (asked.listChanged) {
    // Another program's list is never struck by guess: the strikes are
    // given up, and this run says so.
    removeRecord();
    throw *asked.listChanged;
  }
  if (asked.made.empty()) return removeRecord();
  openNewList(record.listPath, list);
  // A run stopped from here on has put its new list in place, or has not.
  openFile("A", pendingFile, Text(recordPath));
  writeNewListLine();
  closeFile(pendingFile);
  closeFile(workFile);
  removeRecord();
}

// The record an earlier run left, if there is one.
std::optional<PendingRecord> leftRecord() {
  if (!fileExists(Text(recordPath))) return std::nullopt;
  return readRecord();
}

// The games are looked for in a folder that can be searched: a missing game
// folder is no sign that its games are gone.
void checkGamesCanBeLookedFor(const PendingRecord& record) {
  checkFolderReadable(joinText(record.gamePrefix, "*.GAM"), "the game folder");
}

}  // namespace

void notePendingStrike(RunState& run, const Text& dottedName) {
  if (!run.pendingRecorded) startRecord(run);
  // On record before its unlink.
  char length[8];  // a text holds at most 32767 bytes: five digits
  const char* const end = std::to_chars(length, length + sizeof length, dottedName.size()).ptr;
  const std::string_view digits(length, static_cast<std::size_t>(end - length));
  writeBytesOut(pendingFile, RecordLine(gameLead, digits, " ", dottedName.view()).view());
}

void notePendingNewList(const RunState& run) {
  if (!run.pendingRecorded) return;
  writeNewListLine();
  flushFile(pendingFile);
}

void dropPendingRecord(RunState& run) {
  if (!run.pendingRecorded) return;
  closeFile(pendingFile);
  removeRecord();
  run.pendingRecorded = false;
}

void finishPendingStrikes(RunState& run) {
  const std::optional<PendingRecord> record = leftRecord();
  if (!record) return;
  if (record->games.empty()) return removeRecord();
  checkGamesCanBeLookedFor(*record);
  if (record->listPath.view() != run.config.listFilePath.view()) {
    holdFolderOf(record->listPath, "the list's folder");
    holdFile(record->listPath);
  }
  finishRecord(*record);
}

PendingPreview previewPendingStrikes() {
  const std::optional<PendingRecord> record = leftRecord();
  if (!record || record->games.empty()) return {};
  checkGamesCanBeLookedFor(*record);
  PendingPreview preview;
  preview.listPath = record->listPath;
  RecordedStrikes asked = recordedStrikes(*record, preview.list);
  if (asked.listChanged) throw *asked.listChanged;
  preview.strikes = std::move(asked.made);
  return preview;
}

}  // namespace quorin
