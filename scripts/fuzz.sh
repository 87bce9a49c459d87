#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the libFuzzer targets of fuzz/ with clang (ASan and
# UBSan) and runs each for SECONDS (default 30), niced, one after the other, on
# a corpus that starts from fuzz/seeds/<target> and grows in build-fuzz/corpus/.
# Fails at the first crash or sanitizer report; the input that caused it is
# kept in build-fuzz/crashes/. Prints each target's execution count.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
LUMOTRA_FUZZ_DEPS=1 LUMOTRA_BROWSER_TESTS=0 ./scripts/install-deps.sh
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$(nproc)"
mkdir -p build-fuzz/crashes
for target in answer_reader request_decoding trace_line page_template camera_url log_escape proxy_header; do
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  for seed in "fuzz/seeds/$target/"*; do  # seeds join the corpus; what it grew stays
    [ -e "$corpus/$(basename "$seed")" ] || cp "$seed" "$corpus/"
  done
  log="build-fuzz/$target.log"
  if ! nice -n 10 "build-fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/crashes/$target-" "$corpus" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz: $target failed (input kept in build-fuzz/crashes/)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $target: $runs runs in ${seconds} s, corpus $(ls "$corpus" | wc -l) inputs, no crash"
done
