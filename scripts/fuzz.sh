#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the libFuzzer targets of fuzz/ with clang (ASan and
# UBSan) and runs each for SECONDS (default 30), niced, as many at once as
# there are cores.
# Each run starts from the kept corpus fuzz/corpus/<target> (small, minimised,
# grown by long runs: see --grow) and the hand-written fuzz/seeds/<target>,
# with the dictionary of its input kind (fuzz/dict/), and grows in
# build-fuzz/corpus/<target>. Fails at the first crash or sanitizer report;
# the input that caused it is kept in build-fuzz/crashes/. Prints each
# target's execution count.
#
# fuzz.sh --grow [SECONDS]: the same runs (default 600 s each), then each
# grown corpus is minimised (libFuzzer's -merge) into fuzz/corpus/<target>,
# ready to commit.
#
# LUMOTRA_FUZZ_TARGETS="answer_reader request_head" limits either form to the
# targets named (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
grow=""
if [ "${1:-}" = "--grow" ]; then
  grow=1
  shift
fi
seconds="${1:-$([ -n "$grow" ] && echo 600 || echo 30)}"
LUMOTRA_FUZZ_DEPS=1 LUMOTRA_BROWSER_TESTS=0 ./scripts/install-deps.sh
all_targets="answer_reader request_decoding request_head form_body safe_document trace_line page_template
  camera_url camera_request log_escape proxy_header"
targets="${LUMOTRA_FUZZ_TARGETS:-$all_targets}"
for target in $targets; do
  [ -e "fuzz/${target}_fuzz.cpp" ] || { echo "fuzz: no target $target" >&2; exit 1; }
done
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
# shellcheck disable=SC2046  # one build target per fuzz target
cmake --build build-fuzz -j"$(nproc)" --target $(printf '%s_fuzz ' $targets)
mkdir -p build-fuzz/crashes

# The dictionary of each target's input kind.
dict_for() {
  case "$1" in
    request_decoding | request_head | form_body | safe_document) echo fuzz/dict/http.dict ;;
    answer_reader) echo fuzz/dict/multipart.dict ;;
  esac
}

# One target's run (and with --grow, its merge into the kept corpus); its
# lines go to build-fuzz/<target>.out, printed when it is over.
fuzz_one() {
  local target="$1"
  local corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  for kept in "fuzz/corpus/$target/"* "fuzz/seeds/$target/"*; do  # kept inputs join; what grew stays
    [ -e "$kept" ] || continue
    [ -e "$corpus/$(basename "$kept")" ] || cp "$kept" "$corpus/"
  done
  local dict
  dict=$(dict_for "$target")
  local log="build-fuzz/$target.log"
  if ! nice -n 10 "build-fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
      ${dict:+-dict="$dict"} -artifact_prefix="build-fuzz/crashes/$target-" "$corpus" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz: $target failed (input kept in build-fuzz/crashes/)" >&2
    return 1
  fi
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $target: $runs runs in ${seconds} s, corpus $(ls "$corpus" | wc -l) inputs, no crash"
  if [ -n "$grow" ]; then
    # Keeps only inputs that add coverage: the kept corpus stays small.
    rm -rf "fuzz/corpus/$target.new"
    mkdir -p "fuzz/corpus/$target.new"
    nice -n 10 "build-fuzz/${target}_fuzz" -merge=1 "fuzz/corpus/$target.new" "$corpus" >>"$log" 2>&1
    rm -rf "fuzz/corpus/$target"
    mv "fuzz/corpus/$target.new" "fuzz/corpus/$target"
    echo "fuzz: $target: kept corpus $(ls "fuzz/corpus/$target" | wc -l) inputs," \
      "$(du -sk "fuzz/corpus/$target" | cut -f1) KiB"
  fi
}

# As many targets at once as there are cores (each fuzzer is one process on
# one core), each for its whole time; a batch's failure stops the run.
batch=()
run_batch() {
  local pids=() failed=0
  for target in "${batch[@]}"; do
    fuzz_one "$target" >"build-fuzz/$target.out" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed=1
    cat "build-fuzz/${batch[$i]}.out"
  done
  batch=()
  [ "$failed" = 0 ] || exit 1
}
for target in $targets; do
  batch+=("$target")
  [ "${#batch[@]}" -lt "$(nproc)" ] || run_batch
done
[ "${#batch[@]}" = 0 ] || run_batch
