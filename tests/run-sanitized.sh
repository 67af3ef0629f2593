#!/usr/bin/env bash
# Builds the programs and the whole suite with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitized/ and runs it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# A divide by zero is a fault the program handles on purpose (error 11):
# the sanitizer must not take it for a bug, nor take over its signal.
flags="-fsanitize=address,undefined -fno-sanitize=integer-divide-by-zero"
flags+=" -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$here" -B "$here/build-sanitized" -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$here/build-sanitized" -j "$(nproc)"
export ASAN_OPTIONS="handle_sigfpe=0:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$here/build-sanitized" --output-on-failure -j "$(nproc)"
