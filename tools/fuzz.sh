#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with clang (in build-fuzz/) and runs each one for SECONDS
# under ASan and UBSan, then prints its execution count. Inputs that find new paths are kept in
# build-fuzz/corpus/<harness>; a crash is written to build-fuzz/findings/ and makes the script fail.
# Usage: tools/fuzz.sh SECONDS [HARNESS...]   (./test.sh only replays the committed seeds; it does not fuzz)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: tools/fuzz.sh SECONDS [HARNESS...]}"
shift
harnesses=(coordinates records client_replies text_file base64 server_bodies rxapi_bodies)
[ $# -gt 0 ] && harnesses=("$@")
if ! command -v clang++ >/dev/null; then
    echo "fuzzing needs clang: apt-get install clang libclang-rt-14-dev" >&2
    exit 2
fi

build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOSSPOST_FUZZ=ON \
    -DMOSSPOST_BUILD_TESTS=OFF -DMOSSPOST_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${harnesses[@]/#/fuzz_}" >/dev/null

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/findings"
status=0
for h in "${harnesses[@]}"; do
    mkdir -p "$build/corpus/$h"
    log="$build/findings/$h.log"
    result=ok
    # 4 KiB inputs keep the runs fast; the committed deep-nesting seeds are replayed whole by ./test.sh.
    if ! "$build/bin/fuzz_$h" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$h-" "$build/corpus/$h" "$root/tests/fuzz/corpus/$h" >"$log" 2>&1; then
        result="FINDING, see $log"
        status=1
    fi
    runs=$(grep -o 'number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')
    printf '%-16s %12s executions  %s\n' "$h" "${runs:-?}" "$result"
done
exit $status
