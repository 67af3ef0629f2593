#!/usr/bin/env bash
# Builds QUORIN with its tests and runs them all: unit tests, end-to-end tests
# on real folders, and terminal tests in tmux.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v tmux >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
  apt-get install -y -qq tmux >/dev/null 2>&1 || { apt-get update -qq && apt-get install -y -qq tmux; }
fi
cmake -S "$here" -B "$here/build" -DBUILD_TESTING=ON >/dev/null
cmake --build "$here/build" -j "$(nproc)"
ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)"
