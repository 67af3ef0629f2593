#include "run/run_once.h"

#include "run/run_state.h"
#include "run/run_steps.h"
#include "runtime/errors.h"

namespace quorin {

RunState& runState() {
  static RunState state;
  return state;
}

void runOnce() {
  runState() = RunState{};
  writeStartLine();        // 1
  showBanner();            // 2
  readConfiguration();     // 3
  buildGameTable();        // 4
  loadGameList();          // 5
  computeTodayKey();       // 6
  expiryPass();            // 7
  rewriteGameList();       // 8
  deleteListing();         // 9
  writeEndLineAndClose();  // 10
  clearBanner();           // 11
  endProgram();            // 12
}

}  // namespace quorin
