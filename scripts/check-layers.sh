#!/usr/bin/env bash
# Checks the includes of src/ as the compiler resolves them (every spelling,
# every extension): lists the include edges between folders and fails on one
# that points up the layer order, on a folder or file of src/ outside the
# layers, and on files that include each other in a circle (a header and its
# .cpp count as one). The work is in scripts/include_graph.py.
# Usage: scripts/check-layers.sh [--src DIR] [--build DIR]
#   defaults: src/ and build/ of this checkout. The build folder's
#   compile_commands.json gives the compiler and its flags; when the default
#   build folder has none yet, it is configured (nothing is compiled).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
src="$root/src"
build="$root/build"
while [ $# -gt 0 ]; do
  case "$1" in
    --src) src="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) echo "usage: $0 [--src DIR] [--build DIR]" >&2; exit 2 ;;
  esac
done
if [ ! -f "$build/compile_commands.json" ] && [ "$build" = "$root/build" ]; then
  (cd "$root" && cmake --preset default >/dev/null)
fi
exec python3 "$root/scripts/include_graph.py" --src "$src" --commands "$build/compile_commands.json"
