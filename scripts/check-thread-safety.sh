#!/usr/bin/env bash
# check-thread-safety.sh: Clang's thread-safety analysis over every translation
# unit of src/, warnings as errors: a member marked GUARDED_BY read or written
# without its lock, a REQUIRES helper called without it, a lock taken twice or
# never released fails the run. Syntax only (no code generation, no link), two
# units at a time, from the compile commands of a build tree configured with
# clang++ (build-thread-safety/, or LUMOTRA_THREAD_SAFETY_BUILD). Installs what
# is missing first (scripts/install-deps.sh).
#
# check-thread-safety.sh --planted: shows that the check is real. A scratch
# copy of one annotated file passes it; the same copy with one lock taken out
# (a guarded member then read unguarded) must fail it with the analysis'
# warning. Exits 77 when clang++ is missing, unless LUMOTRA_NO_SKIP=1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cxx="${LUMOTRA_CLANG:-clang++}"
# The one set of flags both modes check with.
check_flags="-fsyntax-only -Wthread-safety -Werror"

if [ "${1:-}" = "--planted" ]; then
  if ! command -v "$cxx" >/dev/null; then
    echo "check-thread-safety: $cxx missing (scripts/install-deps.sh installs clang)" >&2
    [ "${LUMOTRA_NO_SKIP:-0}" = 1 ] && exit 1
    exit 77
  fi
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  # TLoginGuard::Limits reads limits_ (GUARDED_BY(mu_)) under its lock.
  source_file="$root/src/http/login_guard.cpp"
  cp "$source_file" "$scratch/clean.cpp"
  sed '/TLoginGuard::Limits() const {/,/^}/{/TMutexLock lock(mu_);/d}' "$source_file" >"$scratch/planted.cpp"
  if cmp -s "$scratch/clean.cpp" "$scratch/planted.cpp"; then
    echo "check-thread-safety: found no lock to take out of TLoginGuard::Limits in $source_file" >&2
    exit 1
  fi
  check() { "$cxx" -std=c++20 -I"$root/src" $check_flags "$1"; }
  if ! check "$scratch/clean.cpp"; then
    echo "check-thread-safety: the clean copy of $source_file fails the check" >&2
    exit 1
  fi
  if check "$scratch/planted.cpp" 2>"$scratch/planted.log"; then
    echo "check-thread-safety: the planted unguarded read passed the check" >&2
    exit 1
  fi
  cat "$scratch/planted.log"
  if ! grep -q "requires holding mutex 'mu_'.*-Werror,-Wthread-safety" "$scratch/planted.log"; then
    echo "check-thread-safety: the planted copy failed, but not with the thread-safety warning" >&2
    exit 1
  fi
  echo "check-thread-safety: clean copy passes, planted unguarded read fails: the check is real"
  exit 0
fi

"$root/scripts/install-deps.sh"
build="${LUMOTRA_THREAD_SAFETY_BUILD:-$root/build-thread-safety}"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
  -DLUMOTRA_CHECK_THREADS=ON -DLUMOTRA_BUILD_TESTS=OFF -DLUMOTRA_BUILD_BENCH=OFF >/dev/null
# The sources of src/ (a generated one, the embedded SQL text, holds no lock).
cmake -DDB="$build/compile_commands.json" -DUNDER="$root/src" -DOUT="$build/thread-safety-commands" \
  -P "$root/scripts/compile-commands.cmake"
units=$(wc -l <"$build/thread-safety-commands")
[ "$units" -gt 0 ] || { echo "check-thread-safety: no translation unit found" >&2; exit 1; }
# Each line is a complete command; the flags go last, so they win.
if ! tr '\n' '\0' <"$build/thread-safety-commands" |
    xargs -0 -P 2 -I{} bash -c '{} '"$check_flags"; then
  echo "check-thread-safety: FAILED (see the warnings above)" >&2
  exit 1
fi
echo "check-thread-safety: $units translation units pass -Wthread-safety -Werror"
