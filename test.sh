#!/usr/bin/env bash
# Installs what is missing, builds under AddressSanitizer and UndefinedBehaviorSanitizer, runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DMOSSPOST_SANITIZE=ON >/dev/null
cmake --build build -j"$(nproc)"

pgdir=$(mktemp -d /tmp/mosspost-pg.XXXXXX)
trap 'tools/pg.sh stop "$pgdir"' EXIT
MOSSPOST_TEST_PG=$(tools/pg.sh start "$pgdir")
export MOSSPOST_TEST_PG
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600
