#!/usr/bin/env bash
# Listens to the window as a screen reader does: on a virtual display with a private session bus and the
# accessibility bus, it drives the window with xdotool (keys only) against a fresh local server and prints
# what AT-SPI reports after each step (role, name, label, description; * marks the focus).
set -euo pipefail
cd "$(dirname "$0")/.."
B=${1:-build-san/bin}
if [ -z "${MOSSPOST_ATSPI_INNER:-}" ]; then
  MOSSPOST_ATSPI_INNER=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    dbus-run-session -- "$0" "$@"
fi
W=$(mktemp -d)
trap 'kill ${APP:-} ${SRV:-} 2>/dev/null; rm -rf "$W"' EXIT
mkdir -p "$W/home/MPD"
"$B/mosspost-server" --listen 127.0.0.1:0 --http --db "sqlite:$W/s.db" >"$W/server.out" 2>"$W/server.err" &
SRV=$!
for _ in $(seq 50); do grep -q "listening on" "$W/server.out" && break; sleep 0.2; done
URL=$(sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' "$W/server.out" | head -1)
/usr/bin/python3 - "$W/home/MPD/config.json" "$URL" <<'PY'
import sys, json
line = json.dumps({"mosspostApiHost": sys.argv[2] + "/MosspostAPI", "rXApiHost": sys.argv[2] + "/rxAPI",
                   "userNickName": "newDropper", "uIStyle": 1, "confifFileMode": 1}, separators=(',', ':'))
open(sys.argv[1], 'wb').write(b'\xff\xfe' + (line + '\r\n').encode('utf-16-le'))
PY
/usr/libexec/at-spi-bus-launcher --launch-immediately &
sleep 1
XDG_DATA_HOME="$W/home" XDG_CONFIG_HOME="$W/config" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb \
  ASAN_OPTIONS=detect_leaks=0 "$B/mosspost-desktop" >"$W/app.out" 2>&1 &
APP=$!
sleep 6
WIN=$(xdotool search --name "Mosspost Messenger" | head -1)
xdotool windowactivate --sync "$WIN" 2>/dev/null || true
xdotool windowfocus --sync "$WIN"
step() {
  echo "=== $1"
  /usr/bin/python3 tools/atspi-dump.py | grep -E "^\*|$2" | head -"${3:-12}"
}
step "start: registration page" "push button|text"
xdotool type --delay 40 "Alice"; xdotool key Return; sleep 3
step "Enter in the nick: the drop list" "push button|list|table cell"
xdotool key ctrl+n; sleep 1
step "Ctrl+N: new drop" "text|spin|radio|push button"
xdotool type --delay 40 "Market"; xdotool key Return; sleep 3
step "Enter in the alias: the drop list with the new row" "list|list item"
xdotool key Return; sleep 3
step "Enter on the row: the messages" "text|push button|list"
xdotool type --delay 40 "hello there"; xdotool key Return; sleep 3
step "Enter in the composer: the message" "list item|text"
xdotool key Escape; sleep 1; xdotool key ctrl+f; sleep 1
xdotool type --delay 40 "zzz nothing"; xdotool key Return; sleep 3
step "Ctrl+F and a search without matches" "list|text|combo|label" 20
xdotool key Escape; sleep 1; xdotool key ctrl+comma; sleep 2
step "Ctrl+, : settings" "text|combo|check|push button" 20
