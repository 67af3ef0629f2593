#!/usr/bin/env bash
# The formatter's rules hold for every tracked C and C++ file, and it is
# shown nothing else: prose, CMake and scripts keep the layout they were
# written with.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
