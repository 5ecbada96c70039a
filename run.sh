#!/usr/bin/env bash
# Installs what is missing, builds, starts the local server (https://localhost:8443) and the window against
# it. Closing the window ends the server. Without a desktop the window runs on a virtual display (Xvfb).
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
# An optimised build of its own: ./test.sh keeps its sanitizer build in build-san/.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOSSPOST_SANITIZE=OFF >/dev/null
cmake --build build -j"$(nproc)" --target mosspost mosspost-server rxCore mosspost-desktop mosspost-xshot

data="${XDG_DATA_HOME:-$HOME/.local/share}"
srvdir="$data/mosspost-server"
mkdir -p "$srvdir" "$data/MPD/certs"
ready="$srvdir/listening.txt"
rm -f "$ready"
pids=()
stop_all() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap stop_all EXIT
trap 'exit 0' INT TERM
build/bin/mosspost-server --listen 127.0.0.1:8443 --self-signed "$srvdir" >"$ready" &
pid=$!
pids+=("$pid")
for _ in $(seq 1 150); do
  grep -q "listening on" "$ready" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { echo "The server did not start (is port 8443 taken?)" >&2; exit 1; }
  sleep 0.2
done
cat "$ready"
# The client trusts the local server's self-signed certificate through its certs folder.
cp "$srvdir/server.crt" "$data/MPD/certs/localhost.pem"

build/bin/mosspost version
hints() {
  cat <<'TXT'

The command-line client talks to this server with its default settings too. Try:
  build/bin/mosspost register MyLaptop MyNick
  build/bin/mosspost create "My board" --type 0
  build/bin/mosspost post 1 "Hello"
  build/bin/mosspost drops
  build/bin/mosspost --help
TXT
}

# The window starts where rxCore.jar lies, so that it can use the local cipher tool.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  hints
  echo "The window is open; closing it ends the server."
  (cd build/bin && exec ./mosspost-desktop)
  exit 0
fi

# No desktop: a virtual display of our own, on the first free display number.
xdir=$(mktemp -d)
trap 'stop_all; rm -rf "$xdir"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -br 3>"$xdir/display" 2>"$xdir/xvfb.log" &
xpid=$!
pids+=("$xpid")
for _ in $(seq 1 100); do
  [ -s "$xdir/display" ] && break
  kill -0 "$xpid" 2>/dev/null || { cat "$xdir/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$xdir/display")"
unset WAYLAND_DISPLAY
(cd build/bin && exec ./mosspost-desktop) &
pids+=("$!")
mkdir -p build/screenshots
shot="$PWD/build/screenshots/run-first-page.png"
if build/bin/mosspost-xshot "$shot" 60; then
  echo "No desktop found: the window runs on the virtual display $DISPLAY."
  echo "Screenshot of its first page: $shot"
else
  echo "The window did not show on the virtual display $DISPLAY" >&2
fi
hints
echo "The window and the server run until you press Ctrl-C."
wait "$pid"
