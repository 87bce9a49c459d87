#!/usr/bin/env bash
# Builds every test labelled `threads` (tests/CMakeLists.txt) under
# ThreadSanitizer and runs them all; a data race fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset tsan >/dev/null
cmake --build build-tsan -j"$(nproc)" --target tests_threads
cd build-tsan
# The data tests run on SQLite and on a private PostgreSQL server.
../scripts/with-postgres.sh ctest --output-on-failure --timeout 300 -j2 -L threads
