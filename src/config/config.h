// The configuration file QUORIN.CFG: line 1 the game directory prefix,
// line 2 the list file path, each exactly as read.
#pragma once

#include "core/run_state.h"

namespace quorin {

// Step 3: reads the two lines into the run's configuration.
void readConfiguration(RunState& run);

}  // namespace quorin
