#!/usr/bin/env bash
# Builds the threading tests under ThreadSanitizer and runs them; a data race
# fails the run. (The long timing tests stay in the plain run: TSan slows them.)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset tsan >/dev/null
cmake --build build-tsan -j"$(nproc)" --target test_base test_core test_camera test_data test_http test_e2e
cd build-tsan
ctest --output-on-failure --timeout 300 -j2 \
  -R '^(OwnerLoop|WorkerThread|CoordinatorLifecycle|CamManager|IPCamera|InputThread|CamCommand|UserManager|Credential|Component|HttpServer|VideoTest|StreamWorkers|PtzEndpoint)' \
  -E 'PartsArriveAtTheRequestedRate|Ffmpeg|StreamEndsWhenTheChannelGoesStale'
