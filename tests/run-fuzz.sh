#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for the
# given number of seconds (default 60): tests/run-fuzz.sh [SECONDS]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
if ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "run-fuzz: installing clang's fuzzer runtime"
  apt-get install -y -qq clang libclang-rt-dev >/dev/null 2>&1 ||
    { apt-get update -qq && apt-get install -y -qq clang libclang-rt-dev >/dev/null; }
fi
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=integer-divide-by-zero"
flags+=" -fno-sanitize-recover=undefined"
cmake -S "$here" -B "$here/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DQUORIN_FUZZ=ON \
  -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$here/build-fuzz" -j "$(nproc)" --target fuzz_read_number fuzz_line_reader \
  fuzz_normalise_path fuzz_dos_names fuzz_command_line >/dev/null
export ASAN_OPTIONS="handle_sigfpe=0:detect_leaks=0"
failed=0
for target in read_number line_reader normalise_path dos_names command_line; do
  corpus="$here/build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  if "$here/build-fuzz/bin/fuzz_$target" -max_total_time="$seconds" -max_len=512 \
    -print_final_stats=0 "$corpus" >"$here/build-fuzz/fuzz_$target.log" 2>&1; then
    echo "fuzz_$target: ${seconds} s, no property broken"
  else
    echo "fuzz_$target: FAILED (see build-fuzz/fuzz_$target.log)"
    tail -20 "$here/build-fuzz/fuzz_$target.log"
    failed=1
  fi
done
exit "$failed"
