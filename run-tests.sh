#!/usr/bin/env bash
# Builds QUORIN with its tests and runs them all: unit tests, end-to-end tests
# on real folders, and terminal tests in tmux.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v tmux >/dev/null 2>&1 && [ "${QUORIN_SKIP_TERMINAL_TESTS:-}" != 1 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "run-tests: installing tmux for the terminal tests"
    apt-get install -y -qq tmux >/dev/null 2>&1 || { apt-get update -qq && apt-get install -y -qq tmux >/dev/null; }
  else
    echo "run-tests: the terminal tests need tmux: install it (apt-get install tmux)," \
      "or set QUORIN_SKIP_TERMINAL_TESTS=1 to skip them" >&2
    exit 1
  fi
fi
cmake -S "$here" -B "$here/build" -DBUILD_TESTING=ON >/dev/null
cmake --build "$here/build" -j "$(nproc)"
ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)"
