// The game list: loaded whole before the expiry pass, struck in memory,
// written back after it without the struck and the empty lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/run_state.h"
#include "runtime/text.h"

namespace quorin {

// Every line of the list file at the path into the table, once it is known
// that the file can be replaced whole.
void loadList(const Text& path, ListTable& list);
// Step 5: every line of the configured list file into the run's list table.
void loadGameList(RunState& run);
struct StruckLine {
  std::size_t number = 0;  // 0: no line held the name
  std::string_view text;   // as it was, in the table's room: held while the table is
};

// Strikes the first line not yet struck that holds the dotted name, among
// the first `within` lines, and tells which line that was.
StruckLine strikeFirstLineNaming(ListTable& list, const Text& dottedName,
                                 std::size_t within = SIZE_MAX);
// Opens the new content of the list file at the path as the work file and
// writes the table's lines that are not empty to it; its close puts it in
// the old one's place.
void openNewList(const Text& path, const ListTable& list);
// Step 8: writes back the lines that are not empty; once the new list is in
// place, no strike is pending.
void rewriteGameList(RunState& run);

}  // namespace quorin
