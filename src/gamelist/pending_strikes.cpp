#include "gamelist/pending_strikes.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_line.h"
#include "gamelist/game_list.h"
#include "runlog/run_log.h"
#include "runtime/commands.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/printable.h"
#include "runtime/safety.h"

namespace quorin {
namespace {

// The record's lines, each ended by CR LF:
//   QUORIN pending strikes
//   List DEVICE INODE LENGTH DATALENGTH HASH LINES   the list as the run read it
//   PATH                                             the list file, as configured
//   PREFIX                                           the game folder prefix, as configured
//   Log DEVICE INODE LENGTH                          where the log ended on the disk, before
//                                                    the run's first deletion line
//   Game LENGTH NAME                                 each game the pass may delete
//   New DEVICE INODE                                 the new list, before it takes the old one's
//   place
// A game's name comes with its length, so that a line cut short by a full
// disk is never read as another name (its game was not unlinked).
//
// The record reaches the disk itself before the first unlink, with every
// game the pass may delete (a recorded game that is still there is not
// struck); the new list's line before the exchange, once the log and the
// unlinks are on the disk too. So a power cut at any moment leaves a record
// that says all that was done, or one cut short before its first unlink,
// under which nothing was deleted.
constexpr std::string_view recordPath = "QUORIN.PND";
// The way out of a record that a run cannot finish.
constexpr std::string_view forgetAdvice =
    "'quorin --forget-pending' shows what it holds and removes it";
constexpr std::string_view recordTitle = "QUORIN pending strikes";
constexpr std::string_view listLead = "List ";
constexpr std::string_view logLead = "Log ";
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
  std::optional<LogMark> log;  // none in a record of an earlier version
  std::vector<Text> games;     // each once, in the order of the record
  std::vector<FileIdentity> newLists;
  // Cut short before its header was whole (a power cut before the record
  // reached the disk): nothing was deleted under it.
  bool cutBeforeUse = false;
};

// The most a record can hold: its header, and a line for each game of the
// game table and for each new list. Anything larger is no record of a run.
constexpr std::size_t mostRecordBytes =
    4 * (maxTextLength + 2) + 32768 * (gameLead.size() + 6 + 12 + 2) + 4096;

// A record that cannot be read is refused, naming it, with the way out.
[[noreturn]] void raiseUnreadable(std::string_view why) {
  noteSubject({}, recordPath, normalisePath(Text(recordPath)).fullPath.view());
  raiseRunError(RunError::pathFileAccessError, "cannot be read as a record of pending strikes (" +
                                                   std::string(why) + "); " +
                                                   std::string(forgetAdvice));
}

// The record's lines, each with its CR LF; a last line without its end was
// cut short (a full disk, a machine stopped) and is left out: its game was
// never unlinked.
std::vector<std::string_view> recordLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  for (std::size_t end = bytes.find("\r\n"); end != std::string_view::npos;
       end = bytes.find("\r\n")) {
    lines.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 2);
  }
  return lines;
}

void readHeader(const std::vector<std::string_view>& lines, PendingRecord& record) {
  if (lines.empty() || lines[0] != recordTitle) raiseUnreadable("its first line is not its title");
  if (lines.size() < 4) raiseUnreadable("its header is cut short");
  if (!lines[1].starts_with(listLead)) raiseUnreadable("its second line does not describe a list");
  const std::vector<std::uint64_t> n = numbersOf(lines[1].substr(listLead.size()));
  if (n.size() != 6) raiseUnreadable("its second line does not describe a list");
  record.list = {n[0], n[1], static_cast<std::int64_t>(n[2]), static_cast<std::int64_t>(n[3]),
                 n[4]};
  record.listLines = static_cast<std::size_t>(n[5]);
  record.listPath = Text(lines[2]);
  record.gamePrefix = Text(lines[3]);
  if (record.listPath.empty()) raiseUnreadable("it names no list");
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

void readEntry(std::string_view line, std::size_t number, PendingRecord& record) {
  if (line.starts_with(gameLead)) {
    std::optional<Text> game = gameOf(line.substr(gameLead.size()));
    if (!game) raiseUnreadable("line " + std::to_string(number) + " is no game's line");
    // A game named twice strikes one line, as its one deletion did.
    const auto same = [&game](const Text& known) { return known.view() == game->view(); };
    if (std::none_of(record.games.begin(), record.games.end(), same)) {
      record.games.push_back(std::move(*game));
    }
    return;
  }
  if (line.starts_with(logLead)) {
    const std::vector<std::uint64_t> n = numbersOf(line.substr(logLead.size()));
    if (n.size() != 3) raiseUnreadable("line " + std::to_string(number) + " is no log's line");
    record.log = LogMark{n[0], n[1], static_cast<std::int64_t>(n[2])};
    return;
  }
  const std::vector<std::uint64_t> n = line.starts_with(newLead)
                                           ? numbersOf(line.substr(newLead.size()))
                                           : std::vector<std::uint64_t>{};
  if (n.size() != 2)
    raiseUnreadable("line " + std::to_string(number) + " is neither a game's nor a list's");
  record.newLists.push_back({n[0], n[1], 0, 0, 0});
}

// A record that a power cut left before it reached the disk: empty, zeros
// where its bytes were not yet written, or its header not yet whole.
bool cutBeforeItsHeader(std::string_view bytes, const std::vector<std::string_view>& lines) {
  if (!lines.empty()) return lines.size() < 4 && lines[0] == recordTitle;
  const std::size_t written = bytes.find_last_not_of('\0');
  return written == std::string_view::npos || recordTitle.starts_with(bytes.substr(0, written + 1));
}

// What the record says, read whole and checked line by line.
PendingRecord readRecord() {
  const std::string bytes = startOfFile(Text(recordPath), mostRecordBytes + 1);
  if (bytes.size() > mostRecordBytes) raiseUnreadable("it is larger than any record a run makes");
  const std::vector<std::string_view> lines = recordLines(bytes);
  PendingRecord record;
  if (cutBeforeItsHeader(bytes, lines)) {
    record.cutBeforeUse = true;
    return record;
  }
  readHeader(lines, record);
  for (std::size_t at = 4; at < lines.size(); ++at) readEntry(lines[at], at + 1, record);
  return record;
}

// By the inode alone: a device's number may change when the machine starts
// again, as after the power cut that the record is kept for.
bool sameFile(const FileIdentity& one, const FileIdentity& other) {
  return one.inode == other.inode;
}

// The new list open as the work file, before it takes the old one's place.
void writeNewListLine() {
  const FileIdentity made = identityOfOpen(workFile);
  writeBytes(
      pendingFile,
      RecordLine(newLead, std::to_string(made.device), " ", std::to_string(made.inode)).view());
}

// The record's header: what the strikes apply to.
std::string headerOf(const RunState& run) {
  const std::optional<FileIdentity> read = identityAsRead(run.config.listFilePath);
  if (!read) raiseRunError(RunError::internalError);  // the list is read before any deletion
  const auto number = [](auto value) { return ' ' + std::to_string(value); };
  std::string header(RecordLine(recordTitle).view());
  header += RecordLine(listLead.substr(0, listLead.size() - 1), number(read->device),
                       number(read->inode), number(read->fileLength), number(read->dataLength),
                       number(read->dataHash), number(realToInt(run.list.count)))
                .view();
  header += RecordLine(run.config.listFilePath.view()).view();
  header += RecordLine(run.config.gameDirPrefix.view()).view();
  return header;
}

// A game's line: its name with its length.
RecordLine gameLine(const Text& dottedName) {
  char length[8];  // a text holds at most 32767 bytes: five digits
  const char* const end = std::to_chars(length, length + sizeof length, dottedName.size()).ptr;
  const std::string_view digits(length, static_cast<std::size_t>(end - length));
  return RecordLine(gameLead, digits, " ", dottedName.view());
}

void removeRecord() {
  deleteFiles(Text(recordPath));
}

// The record and its name on the disk itself, before anything it tells of.
void makeRecordDurable(RunState& run) {
  makeFileDurable(pendingFile);
  if (run.pendingDurable) return;
  makeFolderDurable(Text(recordPath), "the working folder");
  run.pendingDurable = true;
}

// The record, with the games the pass may delete; with any game, on the
// disk itself before the first of them is unlinked, and the log's deletion
// lines to come placed after the mark it holds.
void startRecord(RunState& run, const std::vector<Text>& games) {
  std::string content = headerOf(run);
  if (!games.empty()) {
    const LogMark log = makeLogDurable();
    content += RecordLine(logLead, std::to_string(log.device), " ", std::to_string(log.inode), " ",
                          std::to_string(log.length))
                   .view();
  }
  for (const Text& game : games) content += gameLine(game).view();
  // The runner's alone, and whole, from its first moment; one left by
  // another run meanwhile is no record of this one's.
  if (!createPrivateWith(Text(recordPath), content)) {
    raiseUnreadable("it was made by another run while this one ran");
  }
  openFile("A", pendingFile, Text(recordPath));
  run.pendingRecorded = true;
  if (games.empty()) return;
  try {
    makeRecordDurable(run);
  } catch (const RaisedError&) {
    // Nothing was deleted under it (the first error is the one told).
    try {
      dropPendingRecord(run);
    } catch (const RaisedError&) {
    }
    throw;
  }
}

// Whether the game is among those the record was started with: the pass
// deletes them in the order they were recorded.
bool recordedAlready(RunState& run, const Text& dottedName) {
  for (std::size_t at = run.recordedNext; at < run.recordedGames.size(); ++at) {
    if (run.recordedGames[at].view() != dottedName.view()) continue;
    run.recordedNext = at + 1;
    return true;
  }
  return false;
}

// The record's list as it is now: the one that run read (its strikes can be
// made in the lines it had), that run's own new list or one made from it
// since (its strikes are made: that run's replacement was put in place), or
// another.
enum class ListNow { asRead, rewrittenByIt, changed };
ListNow listNow(const PendingRecord& record, bool putInPlace) {
  if (putInPlace) return ListNow::rewrittenByIt;
  const std::optional<FileIdentity> now = identityAsRead(record.listPath);
  for (const FileIdentity& placed : record.newLists) {
    if (now && sameFile(*now, placed)) return ListNow::rewrittenByIt;
  }
  try {
    checkBeginsAsRead(record.listPath, record.list);
  } catch (const RaisedError& error) {
    // Missing, or its folder gone: nothing to strike in, the record kept.
    if (error.number != RunError::pathFileAccessError) throw;
    return ListNow::changed;
  }
  return ListNow::asRead;
}

// The games are looked for in a folder that can be searched: a missing game
// folder is no sign that its games are gone. One that cannot be reached
// keeps the record, and the run says how to go on.
template <typename LookUp>
auto inRecordedGameFolder(const PendingRecord& record, const LookUp& lookUp) {
  try {
    return lookUp();
  } catch (RaisedError& error) {
    // (Quoted: a blank at its end is what is wrong with many a prefix.)
    error.subject.lead = "the game folder";
    error.subject.written = "'" + std::string(record.gamePrefix.view()) + "'";
    if (!error.refusal.empty()) error.refusal += "; ";
    error.refusal += "QUORIN.PND names it, and its games cannot be looked for there; " +
                     std::string(forgetAdvice);
    throw;
  }
}

// The strikes the record asks for, in the list table (loaded from the
// record's list path) with nothing changed on disk: the first line naming
// each recorded game that is gone, among the lines the list had when that
// run read it, or, where the list was changed since, in the list as it
// stands. The run carries them out, the preview shows them.
struct RecordedStrikes {
  std::vector<RecoveredStrike> made;  // empty: none to make
  bool listChanged = false;
  std::vector<Text> goneFields;  // the name fields of the recorded games that are gone
};

// The name field that a game's dotted name was made from.
Text nameFieldOf(const Text& dottedName) {
  std::string field(dottedName.view());
  if (field.size() >= 9 && field[8] == '.') field[8] = ' ';
  return Text(field);
}
RecordedStrikes recordedStrikes(const PendingRecord& record, ListTable& list, bool putInPlace) {
  loadList(record.listPath, list);
  const ListNow now = listNow(record, putInPlace);
  if (now == ListNow::rewrittenByIt) return {};
  const std::size_t within = now == ListNow::asRead ? record.listLines : SIZE_MAX;
  RecordedStrikes asked{{}, now == ListNow::changed, {}};
  inRecordedGameFolder(record, [&record] {
    checkFolderReadable(joinText(record.gamePrefix, "*.GAM"), "the game folder");
  });
  for (const Text& game : record.games) {
    const bool gone =
        inRecordedGameFolder(record, [&] { return fileGone(joinText(record.gamePrefix, game)); });
    if (!gone) continue;
    asked.goneFields.push_back(nameFieldOf(game));
    StruckLine struck = strikeFirstLineNaming(list, game, within);
    if (struck.number != 0) asked.made.push_back({game, std::move(struck)});
  }
  return asked;
}

std::string changedListWords(const Text& listPath, std::size_t strikes) {
  return "the list " + printable(listPath.view()) +
         " was changed since the run that left QUORIN.PND read it: " + std::to_string(strikes) +
         (strikes == 1 ? " strike was" : " strikes were") + " finished in it as it now stands";
}

// What the record asked, carried out; the strikes made, for the run to tell.
std::vector<RecoveredStrike> finishRecord(const PendingRecord& record, ListTable& list,
                                          bool putInPlace) {
  RecordedStrikes asked = recordedStrikes(record, list, putInPlace);
  // The deletion lines a power cut took from the log, back before the
  // record goes (a run stopped once they are back finds them there).
  if (record.log) restoreDeletionLines(*record.log, asked.goneFields);
  if (!asked.made.empty()) {
    openNewList(record.listPath, list);
    // A run stopped from here on has put its new list in place, or has not.
    openFile("A", pendingFile, Text(recordPath));
    try {
      writeNewListLine();
      makeFileDurable(pendingFile);
      closeFile(pendingFile);
    } catch (const RaisedError&) {
      abandonFile(workFile);  // the list stays as it is, the record whole
      throw;
    }
    closeFile(workFile);
  }
  removeRecord();
  removeReplacedFiles();
  if (asked.listChanged) reportWarning(changedListWords(record.listPath, asked.made.size()));
  return std::move(asked.made);
}

// Where no record file is, anything else at its name (a folder, a FIFO)
// is no record, and no run can make one there: refused, naming it.
void refuseWhatIsNoRecordFile() {
  try {
    openFile("I", pendingFile, Text(recordPath));
  } catch (RaisedError& error) {
    if (error.number == RunError::fileNotFound || error.number == RunError::pathNotFound) return;
    if (!error.refusal.empty()) error.refusal += "; ";
    error.refusal +=
        "it is no record of pending strikes, and no run can make one there: "
        "remove it by hand, then run again";
    throw;
  }
  closeFile(pendingFile);
  raiseUnreadable("it is no regular file");
}

// What the old list's writers appended while a stopped run's replacement
// was under way, carried over: the list then holds every line it should;
// whether one of its replacements was put in place. `held`: the list and
// its folder are held already (a run's own list).
bool carryOverStoppedReplacements(const PendingRecord& record, bool held) {
  if (!held) {
    holdFolderOf(record.listPath, "the list's folder");
    holdFile(record.listPath);
  }
  bool putInPlace = false;
  for (const FileIdentity& placed : record.newLists) {
    putInPlace |= carryOverStopped(record.listPath, record.list, placed);
  }
  return putInPlace;
}

// First, so that a record forgotten loses no line of the list. (A record
// that cannot be read names no old list: any file left beside the list
// stays where it is, for the admin to look at.)
void carryOverBeforeForgetting() {
  PendingRecord record;
  try {
    record = readRecord();
  } catch (const RaisedError&) {
    return;
  }
  if (!record.cutBeforeUse) carryOverStoppedReplacements(record, false);
}

// The record an earlier run left, if there is one.
std::optional<PendingRecord> leftRecord() {
  if (fileExists(Text(recordPath))) return readRecord();
  refuseWhatIsNoRecordFile();
  return std::nullopt;
}

}  // namespace

void recordGamesToDelete(RunState& run, std::vector<Text> games) {
  if (games.empty() || run.pendingRecorded) return;
  startRecord(run, games);
  run.recordedGames = std::move(games);
  run.recordedNext = 0;
}

void notePendingStrike(RunState& run, const Text& dottedName) {
  if (recordedAlready(run, dottedName)) return;
  // On record, on the disk itself, before its unlink.
  if (!run.pendingRecorded) return startRecord(run, {dottedName});
  writeBytes(pendingFile, gameLine(dottedName).view());
  makeRecordDurable(run);
}

void startPendingRecord(RunState& run) {
  if (!run.pendingRecorded) startRecord(run, {});
}

void notePendingNewList(RunState& run) {
  // What the record would have to restore, on the disk first: the log's
  // deletion lines (a log that failed a write holds what it holds), and
  // the unlinks themselves.
  if (run.gamesDeleted) {
    if (isFileOpen(runLogFile)) makeLogDurable();
    makeFolderDurable(joinText(run.config.gameDirPrefix, "*.GAM"), "the game folder");
  }
  writeNewListLine();
  makeRecordDurable(run);
}

void dropPendingRecord(RunState& run) {
  if (!run.pendingRecorded) return;
  run.pendingRecorded = false;
  run.pendingDurable = false;
  abandonFile(pendingFile);  // every line went out as it was written
  removeRecord();
}

void finishPendingStrikes(RunState& run) {
  const std::optional<PendingRecord> record = leftRecord();
  if (!record) return;
  if (record->cutBeforeUse) {
    removeRecord();
    return reportInfo(
        "QUORIN.PND was cut short before its run deleted anything (a power cut): removed");
  }
  // What the old list's writers appended while that run's exchange waited
  // for them, first: the list then holds every line it should.
  const bool putInPlace = carryOverStoppedReplacements(
      *record, record->listPath.view() == run.config.listFilePath.view());
  if (record->games.empty()) return removeRecord();
  ListTable list;  // (the strikes' texts are held in its room)
  const std::vector<RecoveredStrike> made = finishRecord(*record, list, putInPlace);
  if (!run.options.verbose) return;
  for (const RecoveredStrike& strike : made) {
    reportInfo("struck line " + std::to_string(strike.line.number) + " of " +
               printable(record->listPath.view()) + ": " + printable(strike.line.text) + " (" +
               printable(strike.game.view()) + ", deleted by a stopped run)");
  }
}

PendingPreview previewPendingStrikes() {
  const std::optional<PendingRecord> record = leftRecord();
  if (!record || record->cutBeforeUse || record->games.empty()) return {};
  PendingPreview preview;
  preview.listPath = record->listPath;
  const bool putInPlace =
      !record->newLists.empty() && replacedBeside(record->listPath, record->list);
  RecordedStrikes asked = recordedStrikes(*record, preview.list, putInPlace);
  preview.strikes = std::move(asked.made);
  if (asked.listChanged) preview.note = changedListWords(record->listPath, preview.strikes.size());
  return preview;
}

std::string forgetPendingRecord() {
  if (!fileExists(Text(recordPath))) {
    refuseWhatIsNoRecordFile();
    return {};
  }
  const std::string held = startOfFile(Text(recordPath), mostRecordBytes);
  carryOverBeforeForgetting();
  removeRecord();
  return held.empty() ? std::string("(empty)\r\n") : held;
}

}  // namespace quorin
