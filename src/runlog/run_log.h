// The run log QUORIN.LOG: one line when a run starts, one for every game it
// deletes, one when it ends. Each line reads the clock when it is written.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/run_state.h"
#include "runtime/text.h"

namespace quorin {

// Step 1: opens the log for appending under the run log's number and writes
// the start line (the working folder checked and held before it).
void writeStartLine();
// Written out to the log file before the game is touched, so the line stands
// even when the deletion fails or the run is killed.
void writeDeletionLine(const Text& nameField);
// A game that the run skipped (--keep-going): the layout of a deletion line,
// with its own word. Written out at once, as a deletion line is.
void writeSkippedLine(const Text& nameField);
// A run that deletes nothing because more games expired than its limit
// allows: "Over limit:" and the words that say so.
void writeOverLimitLine(std::string_view words);
// Step 10.
void writeEndLineAndClose();

// Where the log stood on the disk itself: the file, and its length there.
struct LogMark {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t length = 0;
};
// The lines written so far made to reach the disk (a power cut keeps them);
// where the log then ends.
LogMark makeLogDurable();
// The deletion lines that a power cut took from the log, put back: for each
// name field, where the log as it was marked has no deletion line for it
// past the mark, a deletion line that ends in " (restored)", with the clock
// of now; the lines then made durable. A log rotated since the mark (another
// file, or shorter) has its lines where the rotation took them: nothing is
// put back.
void restoreDeletionLines(const LogMark& mark, const std::vector<Text>& nameFields);

}  // namespace quorin
