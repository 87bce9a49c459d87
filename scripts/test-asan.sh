#!/usr/bin/env bash
# Builds the tests labelled `unit`, `threads` or `e2e` (tests/CMakeLists.txt)
# under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer and runs
# them; any report fails the run. The `e2e` tests start the real server and
# demo camera executables of this build, so restarts under streams, SIGTERM
# under load and a PostgreSQL outage run sanitized too: a report ends the
# child process with a non-zero status, which its test checks.
#
#   scripts/test-asan.sh                  unit, threads and e2e
#   scripts/test-asan.sh "unit threads"   the labels named (CI runs these two)
#   scripts/test-asan.sh e2e              the sanitized executables: before each release
set -euo pipefail
cd "$(dirname "$0")/.."
labels="${1:-unit threads e2e}"
./scripts/install-deps.sh
cmake --preset asan >/dev/null
targets=""
for label in $labels; do targets+=" tests_$label"; done
# shellcheck disable=SC2086  # one target per label
cmake --build build-asan -j"$(nproc)" --target $targets
cd build-asan
# Undefined behaviour ends the program at the first report instead of only
# printing it; the child processes of the e2e tests inherit this.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The data tests run on SQLite and on a private PostgreSQL server.
../scripts/with-postgres.sh ctest --output-on-failure --timeout 600 -j2 -L "^($(echo $labels | tr ' ' '|'))\$"
