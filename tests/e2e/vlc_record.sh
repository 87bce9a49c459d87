#!/usr/bin/env bash
# Records what VLC receives from a stream in four seconds and prints how many
# images it took (at most 10). A live input ignores VLC's own run time, so a
# timeout ends it. VLC refuses to run as root (CI's user): it then runs as
# nobody. A boundary VLC cannot match shows as a warning per part: then 0.
# Usage: vlc_record.sh URL
set -u
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
chmod 777 "$d"
as=()
[ "$(id -u)" = 0 ] && as=(runuser -u nobody --)
timeout -s INT 4 "${as[@]}" cvlc --intf dummy --verbose=1 "$1" \
  --sout "#std{access=file,mux=raw,dst=$d/out.mjpg}" 2>"$d/err"
if grep -qi 'does not match' "$d/err"; then
  grep -i 'does not match' "$d/err" | head -n 3 >&2
  echo 0
  exit 1
fi
python3 -c "import sys; print(min(10, open(sys.argv[1], 'rb').read().count(bytes([255, 216, 255]))))" "$d/out.mjpg"
