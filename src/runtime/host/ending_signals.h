// The signals that end the process from outside (a service manager's stop, a
// hang-up, a quit): a run holds them until it has ended, and the terminal is
// given back when one ends the process.
#pragma once

#include <array>
#include <csignal>

namespace quorin::host {

inline constexpr std::array<int, 3> endingSignals{SIGTERM, SIGHUP, SIGQUIT};

}  // namespace quorin::host
