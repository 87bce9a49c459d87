#!/usr/bin/env bash
# Builds the tests labelled `unit` or `threads` (tests/CMakeLists.txt) under
# AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer and runs
# them; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset asan >/dev/null
cmake --build build-asan -j"$(nproc)" --target tests_unit tests_threads
cd build-asan
# Undefined behaviour ends the test at the first report instead of only printing it.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The data tests run on SQLite and on a private PostgreSQL server.
../scripts/with-postgres.sh ctest --output-on-failure --timeout 300 -j2 -L 'unit|threads'
