#include "run/run_once.h"

#include "config/config.h"
#include "expiry/day_key.h"
#include "expiry/expiry_pass.h"
#include "expiry/listing.h"
#include "gamelist/game_list.h"
#include "run/banner.h"
#include "run/run_log.h"
#include "runtime/errors.h"

namespace quorin {

void runOnce() {
  RunState run;
  runOnce(run);
}

void runOnce(RunState& run) {
  writeStartLine();        // 1
  showBanner();            // 2
  readConfiguration(run);  // 3
  buildGameTable(run);     // 4
  loadGameList(run);       // 5
  computeTodayKey(run);    // 6
  expiryPass(run);         // 7
  rewriteGameList(run);    // 8
  deleteListing();         // 9
  writeEndLineAndClose();  // 10
  clearBanner();           // 11
  endProgram();            // 12
}

}  // namespace quorin
