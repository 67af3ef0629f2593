#include "guard/run_guard.h"

#include <string>

#include "runtime/errors.h"
#include "runtime/safety.h"
#include "runtime/text.h"

namespace quorin {

void checkWorkingFolder() {
  checkUnsharedFolder("QUORIN.LOG", "the working folder");
  checkRunnersOwn("QUORIN.LOG", "the working folder");
  checkParentsRunnersOwn("QUORIN.LOG", "the working folder");
  for (const char* steering : {"QUORIN.CFG", "QUORIN.LOG", "QUORIN.PND"}) {
    checkRunnersOwn(steering);
  }
}

namespace {

// The lock that runs on other hosts that share the working folder (over a
// network file system) take too: the runtime folder's locks are each host's own.
constexpr std::string_view sharedLock = "QUORIN.LCK";

}  // namespace

void holdWorkingFolder() {
  holdFolderOf("QUORIN.LOG", "the working folder");
  holdFolderAcrossHosts(Text(sharedLock), "the working folder");
}

void holdWorkingFolderUnlessAtWork() {
  try {
    holdFolderOf("QUORIN.LOG", "the working folder", 0);
    holdFolderAcrossHosts(Text(sharedLock), "the working folder", 0, false);
  } catch (RaisedError& error) {
    if (error.number == RunError::permissionDenied) {
      error.refusal += ": a run is at work there now, and a run started now would wait for it (" +
                       std::to_string(holdWaitMs / 1000) + " s at most)";
    }
    throw;
  }
}

void holdConfiguredFolders(const RunState& run) {
  holdFolderOf(joinText(run.config.gameDirPrefix, "*.GAM"), "the game folder");
  holdFolderOf(run.config.listFilePath, "the list's folder");
  holdFile(run.config.listFilePath);
}

}  // namespace quorin
