#include "config/config.h"

#include "runtime/files.h"

namespace quorin {

void readConfiguration(RunState& run) {
  RunConfig& config = run.config;
  openFile("I", workFile, "QUORIN.CFG");
  readLine(workFile, config.gameDirPrefix);
  readLine(workFile, config.listFilePath);
  closeFile(workFile);
}

void holdConfiguredFolders(const RunState& run) {
  holdFolderOf(joinText(run.config.gameDirPrefix, "*.GAM"), "the game folder");
  holdFolderOf(run.config.listFilePath, "the list's folder");
  holdFile(run.config.listFilePath);
}

}  // namespace quorin
