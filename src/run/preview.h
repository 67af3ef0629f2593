// The preview (quorin --dry-run): what a run would delete and strike, worked
// out by the run's own steps, with nothing written that stays: no log line,
// no list change, no deletion, no listing file left behind.
#pragma once

#include "core/run_state.h"

namespace quorin {

// The whole preview, ending the program as a run does: of a run with the
// options given.
void previewRun(const RunOptions& options = {});

}  // namespace quorin
