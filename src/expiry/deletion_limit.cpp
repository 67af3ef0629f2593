#include "expiry/deletion_limit.h"

#include "expiry/game_fate.h"
#include "runtime/errors.h"

namespace quorin {
namespace {

int expiredGames(const RunState& run) {
  int expired = 0;
  const int count = realToInt(run.games.count);
  for (int index = 1; index <= count; ++index) {
    try {
      GameFate fate;
      decideFate(run, run.games.names[static_cast<std::size_t>(index)], fate);
      expired += fate.expired ? 1 : 0;
    } catch (const RaisedError&) {
      // Its error is the pass's to raise, or to skip.
    }
  }
  return expired;
}

}  // namespace

LimitVerdict deletionLimitVerdict(const RunState& run) {
  if (!run.options.maxDelete) return {};
  const DeletionLimit& limit = *run.options.maxDelete;
  const int games = realToInt(run.games.count);
  const int expired = expiredGames(run);
  // Multiplying out keeps fractions: 1 of 7 games against 14% compares 100 with 98 and exceeds,
  // where 100 / 7 would truncate to 14 and pass.
  const bool exceeded = limit.percent ? expired * 100 > limit.amount * games  // no rounding
                                      : expired > limit.amount;
  if (!exceeded) return {};
  return {true, std::to_string(expired) + " of " + std::to_string(games) +
                    " games expired, more than --max-delete " + std::to_string(limit.amount) +
                    (limit.percent ? "%" : "") + " allows; none deleted"};
}

}  // namespace quorin
