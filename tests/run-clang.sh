#!/usr/bin/env bash
# Builds the programs and the whole suite with clang in build-clang/ and runs
# it: the program's behaviour may not lean on one compiler.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "run-clang: installing clang"
  apt-get install -y -qq clang >/dev/null 2>&1 ||
    { apt-get update -qq && apt-get install -y -qq clang >/dev/null; }
fi
CC=clang CXX=clang++ cmake -S "$here" -B "$here/build-clang" -DBUILD_TESTING=ON >/dev/null
cmake --build "$here/build-clang" -j "$(nproc)"
ctest --test-dir "$here/build-clang" --output-on-failure -j "$(nproc)"
