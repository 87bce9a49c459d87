#!/usr/bin/env bash
# make-home.sh BUILD_DIR HOME_DIR: lays out a home folder: the executables,
# www/ converted from UTF-8 to Windows-1251 (text files only), Logs/, DB/.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
home="$2"
mkdir -p "$home/Logs" "$home/DB" "$home/www"
chmod 700 "$home/DB"
install -m 755 "$build/lumotra" "$home/lumotra"
[ -x "$build/tools/lumotra-democam" ] && install -m 755 "$build/tools/lumotra-democam" "$home/lumotra-democam"
(cd "$src/www" && find . -type f) | while read -r f; do
  mkdir -p "$home/www/$(dirname "$f")"
  case "$f" in
    *.html|*.htm|*.xml|*.xsl|*.js|*.css|*.txt)
      iconv -f UTF-8 -t CP1251 "$src/www/$f" >"$home/www/$f" ;;
    *) cp "$src/www/$f" "$home/www/$f" ;;
  esac
done
