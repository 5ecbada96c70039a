#!/usr/bin/env bash
# Starts or stops a throw-away PostgreSQL server on loopback for the test run.
#   tools/pg.sh start DIR   prints the connection URI on stdout
#   tools/pg.sh stop DIR
set -euo pipefail
cmd=$1; dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then su postgres -s /bin/bash -c "$*"; else bash -c "$*"; fi
}
case "$cmd" in
start)
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
  port=$(python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])' 2>/dev/null || echo 55432)
  as_owner "$bin/initdb -D '$dir/data' -A trust -U mosspost >'$dir/initdb.log' 2>&1"
  as_owner "$bin/pg_ctl -D '$dir/data' -l '$dir/server.log' -w -o \"-p $port -k '$dir' -c listen_addresses=127.0.0.1\" start >/dev/null"
  echo "postgresql://mosspost@127.0.0.1:$port/postgres"
  ;;
stop)
  as_owner "$bin/pg_ctl -D '$dir/data' -m fast -w stop >/dev/null 2>&1" || true
  rm -rf "$dir"
  ;;
esac
