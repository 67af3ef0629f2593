// quorin --forget-pending: the way out of a record of pending strikes that
// no run can finish (its game folder gone, its bytes damaged).
#pragma once

namespace quorin {

// Shows what QUORIN.PND holds and removes it, the list left as it is; ends
// with status 0, also when there is none. Refused where a run would be
// refused the working folder, and waits for a run that holds it.
[[noreturn]] void forgetPending();

}  // namespace quorin
