// The guard of --max-delete: a clock set years ahead or a wrong prefix
// expires every game at once. Before any deletion the run counts the games
// that are expired; above the limit it deletes and strikes none.
#pragma once

#include <string>

#include "core/run_state.h"

namespace quorin {

struct LimitVerdict {
  bool exceeded = false;
  std::string words;  // the count and the limit, for the log and standard error
};

// The games of the table that are expired, against the run's limit (never
// exceeded without one). A game whose date fields raise is left to the pass.
LimitVerdict deletionLimitVerdict(const RunState& run);

}  // namespace quorin
