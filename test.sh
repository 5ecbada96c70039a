#!/usr/bin/env bash
# Installs what is missing, builds under AddressSanitizer and UndefinedBehaviorSanitizer in build-san/
# (./run.sh keeps its optimised build in build/), runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
cd "$root"
tools/deps.sh
cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DMOSSPOST_SANITIZE=ON >/dev/null
cmake --build build-san -j"$(nproc)"

# A throw-away PostgreSQL server on loopback for the tests of the PostgreSQL store.
pgdir=$(mktemp -d /tmp/mosspost-pg.XXXXXX)
trap '"$root/tools/pg.sh" stop "$pgdir" || true' EXIT
MOSSPOST_TEST_PG=$("$root/tools/pg.sh" start "$pgdir")
export MOSSPOST_TEST_PG
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-san --output-on-failure -j"$(nproc)" --timeout 600
