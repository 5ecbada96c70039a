#!/usr/bin/env bash
# Installs what is missing, builds, starts the local server (https://localhost:8443) and the client.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
# An optimised build of its own: ./test.sh keeps its sanitizer build in build-san/.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOSSPOST_SANITIZE=OFF >/dev/null
cmake --build build -j"$(nproc)" --target mosspost mosspost-server rxCore

data="${XDG_DATA_HOME:-$HOME/.local/share}"
srvdir="$data/mosspost-server"
mkdir -p "$srvdir" "$data/MPD/certs"
ready="$srvdir/listening.txt"
rm -f "$ready"
build/bin/mosspost-server --listen 127.0.0.1:8443 --self-signed "$srvdir" >"$ready" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
trap 'exit 0' INT TERM
for _ in $(seq 1 150); do
  grep -q "listening on" "$ready" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { echo "The server did not start (is port 8443 taken?)" >&2; exit 1; }
  sleep 0.2
done
cat "$ready"
# The client trusts the local server's self-signed certificate through its certs folder.
cp "$srvdir/server.crt" "$data/MPD/certs/localhost.pem"

build/bin/mosspost version
cat <<'TXT'

The client talks to this server with its default settings. Try:
  build/bin/mosspost register MyLaptop MyNick
  build/bin/mosspost create "My board" --type 0
  build/bin/mosspost post 1 "Hello"
  build/bin/mosspost drops
  build/bin/mosspost --help
The server runs until you press Ctrl-C.
TXT
wait "$pid"
