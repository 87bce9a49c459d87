#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the server.
# Safe to run again: apt-get skips what is already there.
# clang checks the lock annotations (scripts/check-thread-safety.sh);
# LUMOTRA_FUZZ_DEPS=1 adds its libFuzzer runtime (scripts/fuzz.sh);
# LUMOTRA_BROWSER_TESTS=0 leaves out the browser tests' packages.
set -euo pipefail
PKGS=(
  build-essential cmake pkg-config clang
  python3
  libboost1.81-dev libboost-url1.81-dev
  libsoci-dev libsqlite3-dev sqlite3
  libsoci-postgresql4.0 libpq-dev postgresql
  liblog4cplus-dev
  libsystemd-dev
  libcrypt-dev
  libturbojpeg0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  curl openssl
  haproxy nginx-light
  gstreamer1.0-tools gstreamer1.0-plugins-good
  mpv vlc-bin vlc-plugin-base
)
if [ "${LUMOTRA_BROWSER_TESTS:-1}" = 1 ]; then
  PKGS+=(chromium ffmpeg)
  # The machine's Node.js (with its own npm) may come from another package: only add Debian's when absent.
  command -v npm >/dev/null || PKGS+=(nodejs npm)
fi
if [ "${LUMOTRA_FUZZ_DEPS:-0}" = 1 ]; then
  PKGS+=(libclang-rt-14-dev)
fi
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
