#!/usr/bin/env bash
# Installs what is missing, builds, lays out the home folder ./home and starts
# the demo camera (127.0.0.1:8081) and the server (port 8080) in the foreground.
# Ctrl+C stops both.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build build -j"$(nproc)" --target lumotra lumotra-democam
./scripts/make-home.sh build home
export LUMOTRA_HOME="$PWD/home"
export LUMOTRA_CAMERA_PASSWORD="${LUMOTRA_CAMERA_PASSWORD:-mjpg}"

# The seeded database holds one demo camera on channel 1 that expects this program.
home/lumotra-democam --port 8081 --user demo --password "$LUMOTRA_CAMERA_PASSWORD" &
democam=$!
trap 'kill $democam 2>/dev/null || true' EXIT

echo "Open http://127.0.0.1:8080/java_live.html?channel=1 (user root; the password is"
echo "shown below at the first start and kept in home/DB/initial-root-password)."
home/lumotra
