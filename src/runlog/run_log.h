// The run log QUORIN.LOG: one line when a run starts, one for every game it
// deletes, one when it ends. Each line reads the clock when it is written.
#pragma once

#include <string_view>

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

}  // namespace quorin
