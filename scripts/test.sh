#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# Browser tests drive Debian's Chromium through playwright-core (no browser download).
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
cmake --preset default >/dev/null
cmake --build build -j"$(nproc)"
cd build
# The data tests run on SQLite and on a private PostgreSQL server.
../scripts/with-postgres.sh ctest --output-on-failure --timeout 600 -j2
