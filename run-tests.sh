#!/usr/bin/env bash
# Builds QUORIN with its tests and runs them all: unit tests, end-to-end tests
# on real folders, and terminal tests in tmux.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# What the build and the terminal tests need, installed when missing and root.
"$here/scripts/install-missing.sh" run-tests /usr/include/nlohmann/json.hpp nlohmann-json3-dev
if [ "${QUORIN_SKIP_TERMINAL_TESTS:-}" != 1 ]; then
  "$here/scripts/install-missing.sh" run-tests tmux tmux ||
    { echo "run-tests: or set QUORIN_SKIP_TERMINAL_TESTS=1 to skip the terminal tests" >&2; exit 1; }
fi
cmake -S "$here" -B "$here/build" -DBUILD_TESTING=ON >/dev/null
cmake --build "$here/build" -j "$(nproc)"
ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)"
