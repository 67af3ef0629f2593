// The game list: loaded whole before the expiry pass, struck in memory,
// written back after it without the struck and the empty lines.
#pragma once

#include "core/run_state.h"
#include "runtime/text.h"

namespace quorin {

// Step 5: every line of the list file into the list table.
void loadGameList(RunState& run);
struct StruckLine {
  std::size_t number = 0;  // 0: no line held the name
  Text text;
};

// Strikes the first line not yet struck that holds the dotted name, and
// tells which line that was.
StruckLine strikeFirstLineNaming(ListTable& list, const Text& dottedName);
// Step 8: writes back the lines that are not empty.
void rewriteGameList(RunState& run);

}  // namespace quorin
