#!/usr/bin/env bash
# Runs the built suite (./run-tests.sh first) with the clock a year ahead:
# every test's dates are made from the clock, so none may fail on a later day.
# libfaketime shifts the clock of every program the suite starts, the tests'
# own included. Preloaded without the faketime wrapper, it keeps no shared
# state, so the tests that run as another user are shifted alike; strace is
# left on the real clock (its timers fail under the shifted one), and man's
# sandbox, which refuses the preloaded library, is turned off.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
ahead="${1:-+1y}"
"$here/scripts/install-missing.sh" run-clock-ahead faketime faketime
library=$(dpkg -L libfaketime 2>/dev/null | grep '/libfaketime\.so\.1$' | head -n 1)
[ -n "$library" ] || { echo "run-clock-ahead: libfaketime.so.1 not found" >&2; exit 1; }
echo "run-clock-ahead: the suite with the clock at $(LD_PRELOAD=$library FAKETIME=$ahead date -u +%F)"
LD_PRELOAD="$library" FAKETIME="$ahead" FAKETIME_SKIP_CMDS=strace MAN_DISABLE_SECCOMP=1 \
  ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)"
