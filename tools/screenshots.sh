#!/usr/bin/env bash
# Builds the window and saves one picture per page into build/screenshots/, taken on a virtual X display
# (Xvfb) against a fresh local server with its own data folders and a free port.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target mosspost-screenshots mosspost-server
out="$PWD/build/screenshots"
rm -f "$out"/[0-9][0-9]-*.png
mkdir -p "$out"
# xvfb-run picks a free display number and ends Xvfb with the walk.
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  build/bin/mosspost-screenshots "$out"
echo "Pictures in $out"
