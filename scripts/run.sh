#!/usr/bin/env bash
# Installs what is missing, builds, lays out the home folder ./home and starts
# the server in the foreground (Ctrl+C stops it).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build build -j"$(nproc)" --target lumotra
./scripts/make-home.sh build home
export LUMOTRA_HOME="$PWD/home"
exec home/lumotra
