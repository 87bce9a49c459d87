#!/usr/bin/env bash
# Lists the include edges between the folders of src/ and fails when one points
# up the layer order (which also rules out every cycle) or names an unknown folder.
# Usage: scripts/check-layers.sh [SRC_DIR]   (default: src/ of this checkout)
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"
# Bottom up: a folder may include only itself and the folders before it.
layers=(base text sysinfo data camera core http app)

rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}

status=0
edges=$(cd "$src" && grep -rHoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_0-9]+/' --include='*.h' --include='*.cpp' --include='*.def' . |
  sed -E 's#^\./([^/]+)/[^:]*:.*"([a-z_0-9]+)/$#\1 \2#' | sort | uniq -c)
while read -r count from to; do
  [ -z "${from:-}" ] && continue
  [ "$from" = "$to" ] && continue
  rf=$(rank "$from"); rt=$(rank "$to")
  if [ "$rf" -lt 0 ] || [ "$rt" -lt 0 ]; then
    echo "UNKNOWN  $from -> $to ($count includes): add the folder to the layer list"
    status=1
  elif [ "$rt" -gt "$rf" ]; then
    echo "UPWARD   $from -> $to ($count includes):"
    (cd "$src" && grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$to/" "$from" | sed 's/^/           /')
    status=1
  else
    echo "ok       $from -> $to ($count includes)"
  fi
done <<<"$edges"
for d in "$src"/*/; do
  d=$(basename "$d")
  [ "$(rank "$d")" -lt 0 ] && { echo "UNKNOWN  folder src/$d is in no layer"; status=1; }
done
[ $status = 0 ] && echo "layers: every include points down (${layers[*]})"
exit $status
