// The preview (quorin --dry-run): what a run would delete and strike, worked
// out by the run's own steps, with nothing written that stays: no log line,
// no list change, no deletion, no listing file left behind.
#pragma once

namespace quorin {

// The whole preview, ending the program as a run does; with keepGoing, of a
// run that skips the games it cannot remove.
void previewRun(bool keepGoing = false);

}  // namespace quorin
