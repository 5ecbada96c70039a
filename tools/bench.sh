#!/usr/bin/env bash
# Builds the benchmarks optimised (build-rel/), runs them and prints the speed goals P1-P9 and P11 as one
# table, then P10b through a local cluster (tools/cluster.sh) behind the slow-link proxy.
# Every figure is a ratio of two measures taken side by side in the same run (medians of 3 repetitions),
# so it holds on any machine. Wall-clock times, except the engine rows (P5),
# which are single-threaded and use CPU time so that other load on the machine moves them less.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$root/build-rel"

tools/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOSSPOST_SANITIZE=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target rotorix_bench server_bench client_bench app_bench \
    mosspost-server mosspost mosspost-slowlink >/dev/null

out=$(mktemp -d /tmp/mosspost-bench.XXXXXX)
# The server rows are measured on PostgreSQL too, in a throw-away cluster (a folder of its own, which
# pg.sh hands to the postgres user).
pgdir=$(mktemp -d /tmp/mosspost-bench-pg.XXXXXX)
# The cluster of P10b in a folder of its own too: its PostgreSQL must reach it.
cluster=$(mktemp -d /tmp/mosspost-bench-cluster.XXXXXX)
trap '"$root/tools/cluster.sh" stop "$cluster" >/dev/null 2>&1 || true; rm -rf "$cluster"; [ -z "${slowlink:-}" ] || kill "$slowlink" 2>/dev/null || true
      "$root/tools/pg.sh" stop "$pgdir" || true; rm -rf "$out"' EXIT
MOSSPOST_BENCH_PG=$("$root/tools/pg.sh" start "$pgdir")
export MOSSPOST_BENCH_PG

run() {
    local name=$1
    shift
    echo "running $name ..." >&2
    # Repetitions of paired benchmarks interleaved, so that a noisy spell of the machine hits both sides.
    if ! "$build/bin/$name" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
        --benchmark_enable_random_interleaving=true --benchmark_format=csv "$@" >"$out/$name.csv" 2>"$out/$name.err"; then
        echo "$name failed:" >&2
        cat "$out/$name.err" >&2
        exit 1
    fi
    if grep -q ',true,' "$out/$name.csv"; then
        echo "$name reported errors:" >&2
        grep ',true,' "$out/$name.csv" >&2
        exit 1
    fi
}
run rotorix_bench
run server_bench
# A client request takes about 0.1 ms: repetitions of 2 s rather than 0.5 s average over the machine's
# short spells of noise, which otherwise moved the P1 and P2 ratios by up to a third from run to run.
run client_bench --benchmark_min_time=2
# The window runs offscreen unless a display is at hand.
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} run app_bench

# CSV columns: name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,...
cat "$out"/*.csv | awk -F, -v cores="$(nproc)" '
# Counters come after the fixed columns; each file names its own in its header.
/^name,/ { delete col; for (i = 1; i <= NF; i++) col[$i] = i; next }
function ns(v, unit) { return v * (unit == "ms" ? 1e6 : unit == "us" ? 1e3 : unit == "s" ? 1e9 : 1) }
/_median",/ {
    # "/real_time" sits before or after "/threads:N" depending on the library version: left out.
    name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); sub(/\/real_time/, "", name)
    wall[name] = ns($3, $5); cpu[name] = ns($4, $5); items[name] = $7
    if ("RSS_MiB" in col) rss[name] = $(col["RSS_MiB"])
}
function need(n) { if (!(n in wall)) { print "missing benchmark: " n > "/dev/stderr"; exit 1 } return n }
function row(id, what, now, goal, detail) { printf "%-3s %-52s %8s  %-9s %s\n", id, what, now, goal, detail }
function x(r) { return sprintf("%.2fx", r) }
function ms(t) { return sprintf("%.2f", t / 1e6) }
END {
    printf "%-3s %-52s %8s  %-9s %s\n", "id", "measure", "now", "goal", "figures (medians)"
    a = wall[need("BM_Refresh200_Client")]; b = wall[need("BM_Refresh200_PlainCurl")]
    row("P1", "refresh of 200 drops: client / plain libcurl", x(a / b), "<= 1.1x", ms(a) " / " ms(b) " ms")
    a = wall[need("BM_Read25_Client")]; b = wall[need("BM_Read25_PlainCurl")]
    row("P2", "read of 25 messages: client / plain libcurl", x(a / b), "<= 1.2x", ms(a) " / " ms(b) " ms")
    for (t = 1; t <= 4; t += 3) {
        d = items[need("GET Drop msgmax=25/threads:" t)]
        v = items[need("GET Version (static)/threads:" t)]
        row("P3", "server, " t " client(s): GET Drop 25 msgs / GET Version", sprintf("%.2f", d / v), ">= 0.5",
            sprintf("%.0f / %.0f req/s (SQLite)", d, v))
    }
    for (t = 1; t <= 4; t += 3) {
        d = items[need("PostgreSQL GET Drop msgmax=25/threads:" t)]
        v = items[need("PostgreSQL GET Version (static)/threads:" t)]
        row("P3", "server, " t " client(s), PostgreSQL: same ratio", sprintf("%.2f", d / v), "reported",
            sprintf("%.0f / %.0f req/s", d, v))
    }
    a = wall[need("BM_RxApiEncrypt/1048576")]; b = wall[need("BM_EchoSameBody/1048576")]
    row("P4", "/rxAPI Encrypt 1 MiB / echo of the same body", x(a / b), "<= 1.5x", ms(a) " / " ms(b) " ms")
    a = cpu[need("BM_EngineEncrypt/1048576")]; b = cpu[need("BM_EvpEncrypt/1048576")]
    row("P5", "engine encrypt 1 MiB: throughput / OpenSSL EVP alone", x(b / a), ">= 0.8x",
        sprintf("%.0f / %.0f MB/s", 1048576e3 / a, 1048576e3 / b))
    a = cpu[need("BM_KeyedEncrypt/1024")]; b = cpu[need("BM_EvpEncrypt/1024")]
    o = cpu[need("BM_EngineEncrypt/1024")]
    row("P5", "engine encrypt 1 KiB per call / EVP alone", x(a / b), "<= 2x",
        sprintf("%.2f / %.2f us (one-off with key set-up %.2f us)", a / 1e3, b / 1e3, o / 1e3))
    a = wall[need("BM_ToolEncrypt1KiB/iterations:30")]; b = wall[need("BM_JavaVersion/iterations:30")]
    row("P6", "one rxCore.jar encrypt run / java -version", x(a / b), "<= 1.5x", ms(a) " / " ms(b) " ms")
    a = wall[need("BM_ReadSecure25_ThroughRxApi")]; p = wall[need("BM_ReadSecure25_PlainCurl")]
    c = wall[need("BM_RxApiEncrypt/1024")]
    row("P7", "secure read via /rxAPI / (plain read + 25 x 1 KiB call)", x(a / (p + 25 * c)), "<= 1.2x",
        ms(a) " / (" ms(p) " + 25 x " ms(c) ") ms")
    a = wall[need("BM_ReadSecure25_ThroughTool/iterations:2")]; b = wall[need("BM_JavaFloor50/iterations:2")]
    row("P8", "secure read of 25 msgs via rxCore.jar / 50 bare JVMs", x(a / b), "<= 1.15x",
        sprintf("%.2f / %.2f s, %d at a time", a / 1e9, b / 1e9, cores))
    a = need("BM_WindowTo200Drops/iterations:10/manual_time"); b = need("BM_BareMainWindow/iterations:10/manual_time")
    row("P9", "window RSS with 200 drops / bare QMainWindow", x(rss[a] / rss[b]), "<= 1.5x",
        sprintf("%.1f / %.1f MiB", rss[a], rss[b]))
    c = need("BM_SessionStartUp200Drops/iterations:10/manual_time")
    row("P9", "window start-up to 200 drops - session start-up", sprintf("%+.0f ms", (wall[a] - wall[c]) / 1e6),
        "<= +150 ms", ms(wall[a]) " / " ms(wall[c]) " ms")
    split("StartUp200/iterations:3|Reload200Rtt50/iterations:2|OpenSecure25Tool/iterations:3|PostSecureTool/iterations:3", stalls, "|")
    split("start-up with 200 drops|Reload of 200 drops, 50 ms round trip|open a secure drop of 25 via rxCore.jar|post to that secure drop via rxCore.jar", what, "|")
    for (i = 1; i <= 4; i++) {
        a = wall[need("BM_Stall" stalls[i] "/manual_time")]
        row("P11", "longest window stall: " what[i], ms(a) " ms", "<= 50 ms", "5 ms timer in the window thread")
    }
}'

# P10b: `mosspost drops` with 200 drops over a 50 ms round trip (the slow-link proxy in front of the
# cluster's nginx, 25 ms each way), the client speaking HTTP/2 to the front. Median of 5 runs.
echo "running P10b (the local cluster) ..." >&2
front=$(MOSSPOST_SERVER="$build/bin/mosspost-server" tools/cluster.sh start "$cluster" | sed -n 's|^cluster on https://127.0.0.1:||p')
home="$out/p10b"
mkdir -p "$home/MPD/certs"
cp "$cluster/cluster.crt" "$home/MPD/certs/"
# The client's settings file: UTF-16 LE with a byte order mark, CR LF.
configure() {
    local url="https://127.0.0.1:$1"
    { printf '\xff\xfe'
      printf '{"mosspostApiHost":"%s/MosspostAPI","rXApiHost":"%s/rxAPI","userNickName":"","uIStyle":0,"confifFileMode":0}\r\n' \
          "$url" "$url" | iconv -f UTF-8 -t UTF-16LE; } >"$home/MPD/config.json"
}
cli() { XDG_DATA_HOME="$home" "$build/bin/mosspost" "$@"; }
configure "$front"
cli register Bench Bencher >/dev/null
for i in $(seq 1 200); do cli create "drop $i" --type 0 >/dev/null; done
coproc SLOW { exec "$build/bin/mosspost-slowlink" --to "127.0.0.1:$front" --delay-ms 25; }
slowlink=$SLOW_PID
read -r line <&"${SLOW[0]}"
configure "${line##*:}"
times=()
for run in 1 2 3 4 5; do
    start=$(date +%s%N)
    [ "$(cli drops | wc -l)" -eq 200 ] || { echo "P10b: the drop list is not 200 drops long" >&2; exit 1; }
    times+=($(( ($(date +%s%N) - start) / 1000000 )))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
# Drops are refreshed one after another until the client sends its requests in parallel.
printf "%-3s %-52s %8s  %-9s %s\n" "P10b" "mosspost drops, 200 drops, 50 ms RTT, nginx HTTP/2" \
    "$(awk -v m="$median" 'BEGIN { printf "%.2f s", m / 1000 }')" "<= 0.6 s" \
    "serial client requests; runs ${times[*]} ms"
