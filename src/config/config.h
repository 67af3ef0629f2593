// The configuration file QUORIN.CFG: line 1 the game directory prefix,
// line 2 the list file path, each exactly as read.
#pragma once

#include "core/run_state.h"
#include "runtime/errors.h"

namespace quorin {

// Step 3: reads the two lines into the run's configuration.
void readConfiguration(RunState& run);

// Adds to a failure of the steps that use the configuration what its lines
// show of the cause: a file of lines that end with line feeds alone, an
// empty list path, a line that starts with a byte-order mark or ends with a
// bare line feed.
void explainConfigurationFailure(const RunState& run, RaisedError& error);

// Runs a step that uses the configuration: its failure says what the
// configuration's lines show of the cause.
template <typename Step>
void explained(RunState& run, const Step& step) {
  try {
    step(run);
  } catch (RaisedError& error) {
    explainConfigurationFailure(run, error);
    throw;
  }
}

}  // namespace quorin
