#!/usr/bin/env bash
# A local cluster as production runs it: a throw-away PostgreSQL, two mosspost-server instances on plain
# HTTP and the nginx front of deploy/nginx with a self-signed certificate, all under DIR.
#   tools/cluster.sh start DIR   prints "instance PID on PORT" per instance, then
#                                "cluster on https://127.0.0.1:PORT" once all answer; exits 0 leaving it
#                                running, or non-zero leaving nothing running
#   tools/cluster.sh stop DIR    stops what start started; safe to repeat
# DIR/cluster.crt is the front's certificate (for IP 127.0.0.1); logs are DIR/*.log.
# The server binary: $MOSSPOST_SERVER, else build/bin/mosspost-server, else build-san/bin/mosspost-server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
cmd=$1
mkdir -p "$2"
dir="$(cd "$2" && pwd)"
instances=2
# Bounded waits: each is this many tenths of a second at most.
wait_tenths=600

# A pid file's process, if it is still the one the file names.
live_pid() {
  local file=$1 name=$2 pid
  [ -f "$file" ] || return 1
  pid=$(cat "$file" 2>/dev/null) || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  grep -qa "$name" "/proc/$pid/cmdline" 2>/dev/null || return 1
  echo "$pid"
}

# SIGTERM to all, then each gets the bounded wait before SIGKILL.
stop_pids() {
  local pid i
  for pid in "$@"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "$@"; do
    for ((i = 0; i < wait_tenths; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
}

stop() {
  local pid n pids=()
  # The front first, so that no new request reaches an instance on its way out.
  if pid=$(live_pid "$dir/nginx.pid" nginx); then
    stop_pids "$pid"
  fi
  for ((n = 1; n <= instances; n++)); do
    if pid=$(live_pid "$dir/instance$n.pid" mosspost-server); then
      pids+=("$pid")
    fi
  done
  stop_pids "${pids[@]}"
  for ((n = 1; n <= instances; n++)); do
    rm -f "$dir/instance$n.pid"
  done
  if [ -d "$dir/pg" ]; then
    "$root/tools/pg.sh" stop "$dir/pg" || true
  fi
  rm -f "$dir/nginx.pid"
}

server_bin() {
  if [ -n "${MOSSPOST_SERVER:-}" ]; then echo "$MOSSPOST_SERVER"; return; fi
  for b in "$root/build/bin/mosspost-server" "$root/build-san/bin/mosspost-server"; do
    [ -x "$b" ] && { echo "$b"; return; }
  done
  echo "no mosspost-server built (run ./run.sh, or set MOSSPOST_SERVER)" >&2
  return 1
}

# Waits for a line matching the pattern in the file; prints the line.
await_line() {
  local file=$1 pattern=$2 pid=$3 i line
  for ((i = 0; i < wait_tenths; i++)); do
    line=$(grep -m1 -E "$pattern" "$file" 2>/dev/null || true)
    if [ -n "$line" ]; then echo "$line"; return 0; fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

answers() {
  curl -sf -o /dev/null --max-time 5 "$@"
}

write_nginx_conf() {
  local port=$1 n site="$dir/nginx-site.conf"
  # The shipped site, with this cluster's port, instances, certificate and log files.
  sed -e "/^\s*server 127\.0\.0\.1:[0-9]* /d" \
      -e "/^\s*listen \[::\]:443 /d" \
      -e "s|listen 443 ssl http2;|listen 127.0.0.1:$port ssl http2;|" \
      -e "s|/etc/ssl/mosspost/fullchain.pem|$dir/cluster.crt|" \
      -e "s|/etc/ssl/mosspost/privkey.pem|$dir/cluster.key|" \
      -e "s|/var/log/nginx/mosspost\.|$dir/nginx-|g" \
      "$root/deploy/nginx/mosspost.conf" >"$site.tmp"
  for ((n = instances; n >= 1; n--)); do
    sed -i "s|^upstream mosspost {|&\n    server 127.0.0.1:$(cat "$dir/instance$n.port") max_fails=1 fail_timeout=5s;|" "$site.tmp"
  done
  mv "$site.tmp" "$site"
  cat >"$dir/nginx.conf" <<CONF
worker_processes 2;
pid $dir/nginx.pid;
error_log $dir/nginx-error.log warn;
events { worker_connections 1024; }
http {
    client_body_temp_path $dir/nginx-tmp/body;
    proxy_temp_path $dir/nginx-tmp/proxy;
    fastcgi_temp_path $dir/nginx-tmp/fastcgi;
    uwsgi_temp_path $dir/nginx-tmp/uwsgi;
    scgi_temp_path $dir/nginx-tmp/scgi;
    include $site;
}
CONF
}

start() {
  local server url n pid port line
  if live_pid "$dir/nginx.pid" nginx >/dev/null || live_pid "$dir/instance1.pid" mosspost-server >/dev/null; then
    echo "a cluster is already running in $dir; stop it first" >&2
    return 1
  fi
  server=$(server_bin)
  command -v nginx >/dev/null || { echo "nginx is not installed (tools/deps.sh)" >&2; return 1; }
  rm -rf "$dir/pg" "$dir"/instance*.out
  # As root, PostgreSQL runs as its own user, which must reach DIR/pg: search, not read, permission.
  [ "$(id -u)" -ne 0 ] || chmod a+x "$dir"

  url=$("$root/tools/pg.sh" start "$dir/pg")
  echo "$url" >"$dir/pg.url"

  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$dir/cluster.key" -out "$dir/cluster.crt" \
    >"$dir/openssl.log" 2>&1

  # All instances at once: the schema is made by one while the others wait for it.
  for ((n = 1; n <= instances; n++)); do
    setsid "$server" --http --listen 127.0.0.1:0 --db "$url" --trusted-proxy 127.0.0.1/32 --max-per-ip 0 \
      </dev/null >"$dir/instance$n.out" 2>"$dir/instance$n.log" &
    echo $! >"$dir/instance$n.pid"
  done
  for ((n = 1; n <= instances; n++)); do
    pid=$(cat "$dir/instance$n.pid")
    line=$(await_line "$dir/instance$n.out" '^listening on http://' "$pid") ||
      { echo "instance $n did not start; see $dir/instance$n.log" >&2; return 1; }
    echo "${line##*:}" >"$dir/instance$n.port"
  done

  mkdir -p "$dir/nginx-tmp"
  [ "$(id -u)" -eq 0 ] && chown nobody "$dir/nginx-tmp"
  # A free port: nginx cannot announce one it picked itself, so try a few at random.
  for ((n = 0; n < 20; n++)); do
    port=$((20000 + RANDOM % 30000))
    write_nginx_conf "$port"
    if nginx -e "$dir/nginx-error.log" -p "$dir" -c "$dir/nginx.conf" >>"$dir/nginx-start.log" 2>&1; then
      break
    fi
    port=""
    grep -q "Address already in use" "$dir/nginx-error.log" "$dir/nginx-start.log" 2>/dev/null ||
      { echo "nginx did not start; see $dir/nginx-error.log" >&2; return 1; }
  done
  [ -n "$port" ] || { echo "nginx found no free port" >&2; return 1; }
  await_line "$dir/nginx.pid" '^[0-9]+$' $$ >/dev/null || { echo "nginx wrote no pid file" >&2; return 1; }

  for ((n = 1; n <= instances; n++)); do
    answers "http://127.0.0.1:$(cat "$dir/instance$n.port")/MosspostAPI/Version" ||
      { echo "instance $n does not answer" >&2; return 1; }
  done
  for ((n = 0; n < wait_tenths; n++)); do
    answers --cacert "$dir/cluster.crt" "https://127.0.0.1:$port/MosspostAPI/Version" && break
    sleep 0.1
  done
  answers --cacert "$dir/cluster.crt" "https://127.0.0.1:$port/MosspostAPI/Version" ||
    { echo "the front does not answer; see $dir/nginx-error.log" >&2; return 1; }

  for ((n = 1; n <= instances; n++)); do
    echo "instance $(cat "$dir/instance$n.pid") on $(cat "$dir/instance$n.port")"
  done
  echo "cluster on https://127.0.0.1:$port"
}

case "$cmd" in
start)
  # Any failure on the way stops what was started so far.
  trap 'rc=$?; trap - EXIT; stop >/dev/null 2>&1 || true; exit $((rc == 0 ? 1 : rc))' EXIT
  start
  trap - EXIT
  ;;
stop) stop ;;
*) usage ;;
esac
