#pragma once

namespace quorin {

// The whole program: one unattended pass over the fixed list of steps.
void runOnce();

}  // namespace quorin
