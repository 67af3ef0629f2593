// The record of pending strikes, QUORIN.PND beside the log: what a run has
// deleted and not yet struck from the list file on disk. A run starts it
// before its first deletion with the list the strikes apply to, adds each
// game before its unlink and the new list before that takes the old one's
// place, and removes it once the new list is in place. A run that finds a
// record finishes exactly what it says is still pending, before its own
// pass: so a run that was killed, or ended with an error, is neither struck
// twice nor left unstruck, whatever happened to the log since.
#pragma once

#include <string>
#include <vector>

#include "core/run_state.h"
#include "gamelist/game_list.h"
#include "runtime/text.h"

namespace quorin {

// Before the pass's first unlink: the record started with every game the
// pass may delete, in listing order, on the disk itself.
void recordGamesToDelete(RunState& run, std::vector<Text> games);
// Before the unlink of an expired game (after its log line): nothing where
// the record holds it already; else the game, on the disk itself, and with
// the first one the record's start.
void notePendingStrike(RunState& run, const Text& dottedName);
// Before the list is rewritten: the record, where no game started it. A
// run stopped in its exchange leaves the old list beside the new one, and
// the record tells the next run so.
void startPendingRecord(RunState& run);
// Before the new list, open as the work file, takes the old one's place:
// the log and the unlinks on the disk, then the new list's line.
void notePendingNewList(RunState& run);
// The new list is in place: nothing is pending any more.
void dropPendingRecord(RunState& run);
// Finishes what a record left by an earlier run says is pending: in the
// list it applies to, the first line (of those it had) naming each recorded
// game that is gone. Nothing when that run's new list is in place already;
// in a list changed since in any other way, the first line naming each
// such game, as the list now stands, with a warning that says so. A record
// that cannot be read, or whose game folder cannot be searched, is kept,
// and the run ends with 75 naming it and the way out.
void finishPendingStrikes(RunState& run);

// A strike that a record left by an earlier run asks for.
struct RecoveredStrike {
  Text game;
  StruckLine line;
};
// What finishing a record would do, worked out as the run works it out, and
// nothing changed on disk: the list it applies to, loaded and with the
// strikes made (none when there is no record, or none is pending).
struct PendingPreview {
  Text listPath;
  ListTable list;
  std::vector<RecoveredStrike> strikes;
  std::string note;  // where the list was changed since: what the run would say of it
};
PendingPreview previewPendingStrikes();

// The way out of a record that cannot be finished: its bytes as they were,
// and the record removed (empty when there was none).
std::string forgetPendingRecord();

}  // namespace quorin
