// quorin --check-list: the list held against the game folder, with nothing
// changed, so that an administrator can mend a list that drifted from it.
#pragma once

#include "core/run_state.h"

namespace quorin {

// Lists the list lines that name no game in the folder and the games that
// no list line names, with a summary; ends with status 0 when there are
// none, else with its own status (5). A configuration or list that a run
// would refuse fails as the run would. With --json, one JSON document
// says the same.
[[noreturn]] void checkList(const RunOptions& options = {});

}  // namespace quorin
