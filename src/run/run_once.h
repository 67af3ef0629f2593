// The whole program: one unattended pass over the fixed list of steps.
#pragma once

#include "core/run_state.h"

namespace quorin {

// The pass on a run state of its own, which starts empty; with keepGoing a
// game that cannot be removed is skipped and the run goes on.
void runOnce(bool keepGoing = false);
// The same pass on a state that the caller holds and can look at afterwards.
void runOnce(RunState& run);

}  // namespace quorin
