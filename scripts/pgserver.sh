#!/usr/bin/env bash
# A private PostgreSQL server for one test run: initdb into DIR as the postgres user (initdb refuses
# root), listening on a Unix socket in DIR only (no TCP port), trust authentication inside it.
# The machine's own clusters are never touched.
#
#   pgserver.sh start DIR   makes and starts it (any earlier one in DIR is stopped and removed first)
#   pgserver.sh stop DIR    stops it and removes DIR
#
# Without the server programs the start fails when ZEPH_REQUIRE_PGSERVER=1 or CI is set (the test
# script installs them), else it says why and the server's tests start their own or skip.
set -uo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
case "$dir" in /tmp/zephpg-*) ;; *) echo "refusing a server folder outside /tmp/zephpg-*: $dir" >&2; exit 2 ;; esac

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)

stop_server() {
  if [ -n "$bin" ] && [ -f "$dir/data/postmaster.pid" ]; then
    runuser -u postgres -- "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1
  fi
  if [ -f "$dir/watch.pid" ]; then
    local watch
    watch=$(cat "$dir/watch.pid")
    [ "$watch" != $$ ] && kill "$watch" 2>/dev/null
  fi
  rm -rf "$dir"
}

if [ "$cmd" = stop ]; then
  stop_server
  echo "test server stopped"
  exit 0
fi
[ "$cmd" = start ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

if [ -z "$bin" ]; then
  if [ "${ZEPH_REQUIRE_PGSERVER:-}" = 1 ] || [ -n "${CI:-}" ]; then
    echo "PostgreSQL is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
  echo "PostgreSQL is not installed: the server's tests will skip"
  exit 0
fi

stop_server
mkdir -p "$dir" && chown postgres "$dir" && chmod 700 "$dir" || exit 1
runuser -u postgres -- "$bin/initdb" -D "$dir/data" -E UTF8 --locale=C --auth=trust -U postgres \
  >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; stop_server; exit 1; }
# Many test programs at once, each with its sessions: room for them. A test server need not
# survive a power cut; a benchmark's does (ZEPH_PG_DURABLE=1), as a firm's server would.
durability="-c fsync=off -c synchronous_commit=off -c full_page_writes=off"
[ "${ZEPH_PG_DURABLE:-}" = 1 ] && durability=""
runuser -u postgres -- "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w \
  -o "-k $dir -c listen_addresses='' -c max_connections=300 $durability" \
  start >/dev/null 2>&1 || { cat "$dir/log" >&2; stop_server; exit 1; }

# Should the test run be killed before its clean-up, the server goes with the process that
# started it (ctest).
parent=$PPID
setsid bash -c 'while kill -0 "$0" 2>/dev/null; do sleep 2; done; exec bash "$1" stop "$2"' \
  "$parent" "$(readlink -f "$0")" "$dir" </dev/null >/dev/null 2>&1 &
echo $! >"$dir/watch.pid"
echo "test server running: socket in $dir"
