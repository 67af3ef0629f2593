// The configuration file: line 1 the game directory prefix, line 2 the list
// file path, each exactly as read.
#include "run/run_state.h"
#include "run/run_steps.h"
#include "runtime/files.h"

namespace quorin {

void readConfiguration() {
  RunConfig& config = runState().config;
  openFile("I", workFile, "QUORIN.CFG");
  readLine(workFile, config.gameDirPrefix);
  readLine(workFile, config.listFilePath);
  closeFile(workFile);
}

}  // namespace quorin
