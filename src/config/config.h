// The configuration file QUORIN.CFG: line 1 the game directory prefix,
// line 2 the list file path, each exactly as read.
#pragma once

#include "core/run_state.h"

namespace quorin {

// Step 3: reads the two lines into the run's configuration.
void readConfiguration(RunState& run);

// Holds the game folder and the list's folder for this run alone, so that
// runs of other configurations that share one of them wait for this one;
// and the list itself, so that a program that appends to it and honours
// its advisory lock waits until the run has rewritten it.
void holdConfiguredFolders(const RunState& run);

}  // namespace quorin
