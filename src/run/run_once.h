// The whole program: one unattended pass over the fixed list of steps.
#pragma once

#include "core/run_state.h"

namespace quorin {

// The pass on a run state of its own, which starts empty, with the options
// the command line chose.
void runOnce(const RunOptions& options = {});
// The same pass on a state that the caller holds and can look at afterwards.
void runOnce(RunState& run);

}  // namespace quorin
