/*
 * Takes the record of pending strikes away while holding the working folder, then prints its lines
 * with a note on what is left to mend by hand.
 */
#include "run/forget_pending.h"

#include <string>
#include <string_view>

#include "gamelist/pending_strikes.h"
#include "guard/run_guard.h"
#include "runtime/console.h"
#include "runtime/errors.h"

namespace quorin {

void forgetPending() {
  checkWorkingFolder();
  holdWorkingFolder();  // never while a run is at work here
  const std::string held = forgetPendingRecord();
  if (held.empty()) {
    printPlain("No record of pending strikes (QUORIN.PND): nothing to forget.");
    endProgram();
  }
  printPlain("QUORIN.PND held these lines, and is removed:");
  std::string_view lines = held;
  while (!lines.empty()) {
    // For A, CR LF, B this prints A and drops three characters, then finds no line end, prints B
    // and drops the rest: a last line without its ending is still shown.
    const std::size_t end = lines.find("\r\n");
    printPlain(Text("  " + std::string(lines.substr(0, end))));
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 2);
  }
  printPlain(
      "Its strikes were not made: the games on its Game lines that are gone may still have "
      "their lines in the list named on its third line; strike those by hand, or let "
      "'quorin --check-list' show them.");
  endProgram();
}

}  // namespace quorin
