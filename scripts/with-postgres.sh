#!/usr/bin/env bash
# Runs a command beside a private PostgreSQL server: a new cluster in a
# temporary folder, listening on 127.0.0.1 only, at a free port, with a
# password login. The command finds it through
#   LUMOTRA_TEST_PG           SOCI connection string (without the password)
#   LUMOTRA_TEST_PG_PASSWORD  that login's password
# The server is stopped and its folder removed when the command ends, also
# when it fails or is interrupted. The server refuses to run as root, so as
# root it runs as the user "nobody".
#
#   scripts/with-postgres.sh build/tests/test_data
#   scripts/with-postgres.sh ctest --test-dir build -R Postgres
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
bindir=${LUMOTRA_PG_BINDIR:-/usr/lib/postgresql/15/bin}
if [ ! -x "$bindir/initdb" ] || [ ! -x "$bindir/pg_ctl" ]; then
  echo "with-postgres: no PostgreSQL server in $bindir (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

as_server() {
  if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

dir=$(mktemp -d "${TMPDIR:-/tmp}/lumotra-pg.XXXXXX")
started=""
cleanup() {
  if [ -n "$started" ]; then
    as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
printf '%s\n' "$password" >"$dir/pwfile"
chmod 600 "$dir/pwfile"
if [ "$(id -u)" = 0 ]; then chown -R nobody "$dir"; fi

if ! as_server "$bindir/initdb" -D "$dir/data" -U lumotra --pwfile="$dir/pwfile" \
    --auth=scram-sha-256 --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1; then
  cat "$dir/initdb.log" >&2
  exit 1
fi
rm -f "$dir/pwfile"

# Below the ports the tests hand out (20000 up to the kernel's ephemeral
# range) and the ephemeral range itself. A port that another program takes
# between the choice and the start makes the start fail: then try another.
for attempt in 1 2 3 4 5 6 7 8; do
  port=$((15000 + RANDOM % 5000))
  if as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories='' -c fsync=off -c max_connections=200" \
      start >/dev/null 2>&1; then
    started=1
    break
  fi
done
if [ -z "$started" ]; then
  echo "with-postgres: the server did not start:" >&2
  tail -n 20 "$dir/server.log" >&2 || true
  exit 1
fi

export LUMOTRA_TEST_PG="postgresql://host=127.0.0.1 port=$port dbname=postgres user=lumotra"
export LUMOTRA_TEST_PG_PASSWORD="$password"
echo "with-postgres: PostgreSQL on 127.0.0.1:$port" >&2
status=0
"$@" || status=$?
exit "$status"
