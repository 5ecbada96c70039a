#!/usr/bin/env bash
# Builds the benchmarks optimised (build-rel/), runs them and prints the speed goals as one table, each row
# with its verdict. Every figure is a ratio of two measures taken side by side in the same run (medians of
# 3 repetitions), so it holds on any machine; only P10 and P10b are absolute times (over a loopback link
# delayed by the slow-link proxy, 50 ms a round trip, so they count round trips rather than this
# machine's speed). Wall-clock times, except the engine rows (P5), which are single-threaded and use CPU time so that other load on the machine moves
# them less. A row whose benchmark failed or did not run says "not measurable: <reason>" and counts as
# missed; the script exits non-zero when any goal is missed. P10b runs last, through a local cluster
# (tools/cluster.sh) behind the slow-link proxy. Not part of ./test.sh: figures depend on load.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$root/build-rel"

tools/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOSSPOST_SANITIZE=OFF >/dev/null
cmake --build "$build" -j"${BENCH_JOBS:-$(nproc)}" --target rotorix_bench server_bench client_bench app_bench \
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

# A program that fails, or a benchmark that reports an error, is shown here and leaves its rows not
# measurable; the other programs still run.
run() {
    local name=$1
    shift
    echo "running $name ..." >&2
    # Repetitions of paired benchmarks interleaved, so that a noisy spell of the machine hits both sides.
    if ! "$build/bin/$name" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
        --benchmark_enable_random_interleaving=true --benchmark_format=csv "$@" >"$out/$name.csv" 2>"$out/$name.err"; then
        echo "$name failed:" >&2
        tail -n 20 "$out/$name.err" >&2
    fi
    if grep -q ',true,' "$out/$name.csv"; then
        echo "$name reported errors:" >&2
        grep ',true,' "$out/$name.csv" >&2
    fi
}
run rotorix_bench
run server_bench
# A client request takes about 0.1 ms: repetitions of 2 s rather than 0.5 s average over the machine's
# short spells of noise, which otherwise moved the P1 and P2 ratios by up to a third from run to run.
run client_bench --benchmark_min_time=2 --benchmark_filter=-BM_BackgroundRefresh
# P12 counts cipher work rather than time, with counters of its own: a run of its own under another name.
ln -sf "$build/bin/client_bench" "$build/bin/client_refresh_bench"
run client_refresh_bench --benchmark_filter=BM_BackgroundRefresh
# The CSV reporter needs the same counters in every benchmark of a file: the start-ups (P9) in one run, the
# window's longest stalls (P11) in another. The window runs offscreen unless a display is at hand.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
run app_bench --benchmark_filter='BM_(BareMainWindow|WindowTo200Drops|SessionStartUp200Drops)'
ln -sf "$build/bin/app_bench" "$build/bin/app_stall_bench"
run app_stall_bench --benchmark_filter='BM_Stall'

# CSV columns: name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,label,
# error_occurred,error_message, then each program's own counters (named in its header line).
missed=0
cat "$out"/*.csv | awk -F, -v cores="$(nproc)" '
function ns(v, unit) { return v * (unit == "ms" ? 1e6 : unit == "us" ? 1e3 : unit == "s" ? 1e9 : 1) }
function key(field) { n = field; gsub(/"/, "", n); sub(/\/real_time/, "", n); return n }
$1 == "name" { delete col; for (i = 11; i <= NF; ++i) { col[i] = $i; gsub(/"/, "", col[i]) } next }
# "/real_time" sits before or after "/threads:N" depending on the library version: left out.
$9 == "true" { n = key($1); sub(/_(mean|median|stddev|cv)$/, "", n); failed[n] = $10; gsub(/"/, "", failed[n]); next }
/_median",/ {
    name = key($1); sub(/_median$/, "", name)
    wall[name] = ns($3, $5); cpu[name] = ns($4, $5); items[name] = $7
    for (i in col) if ($i != "") counter[name, col[i]] = $i
}
# need() names what a row lacks, "" when every benchmark it reads ran.
function need(n) {
    if (n in failed) return n ": " failed[n]
    if (!(n in wall)) return n " did not run"
    return ""
}
function needAll(a, b, c, d) {
    return need(a) != "" ? need(a) : need(b) != "" ? need(b) : c != "" && need(c) != "" ? need(c) : \
        d != "" && need(d) != "" ? need(d) : ""
}
function line(id, what, now, goal, verdict, detail) {
    printf "%-4s %-58s %8s  %-9s %-7s %s\n", id, what, now, goal, verdict, detail
}
# A row with a goal: the figure is compared with the limit ("<=" or ">=").
function judge(id, what, value, op, limit, shown, goal, detail) {
    ok = op == "<=" ? value <= limit : value >= limit
    if (!ok) ++missed
    line(id, what, shown, goal, ok ? "ok" : "MISSED", detail)
}
function unmeasurable(id, what, goal, reason) {
    ++missed
    line(id, what, "-", goal, "MISSED", "not measurable: " reason)
}
function report(id, what, shown, detail) { line(id, what, shown, "reported", "-", detail) }
function x(r) { return sprintf("%.2fx", r) }
function ms(t) { return sprintf("%.2f", t / 1e6) }
function ratioRow(id, what, slow, fast, limit, clock) {
    if ((why = needAll(slow, fast)) != "") return unmeasurable(id, what, "<= " limit "x", why)
    a = clock == "cpu" ? cpu[slow] : wall[slow]; b = clock == "cpu" ? cpu[fast] : wall[fast]
    judge(id, what, a / b, "<=", limit, x(a / b), "<= " limit "x", ms(a) " / " ms(b) " ms")
}
# goal: the least ratio of GET Drop to GET Version, 0 for a row that is only reported.
function serverRow(id, what, prefix, t, store, goal) {
    d = prefix "GET Drop msgmax=25/threads:" t; v = prefix "GET Version (static)/threads:" t
    if ((why = needAll(d, v)) != "") return goal ? unmeasurable(id, what, ">= " goal, why) : \
        line(id, what, "-", "reported", "-", "not measurable: " why)
    r = items[d] / items[v]; detail = sprintf("%.0f / %.0f req/s (%s)", items[d], items[v], store)
    if (goal) judge(id, what, r, ">=", goal, sprintf("%.2f", r), ">= " goal, detail)
    else report(id, what, sprintf("%.2f", r), detail)
}
END {
    printf "%-4s %-58s %8s  %-9s %-7s %s\n", "id", "measure", "now", "goal", "verdict", "figures (medians)"
    ratioRow("P1", "refresh of 200 drops: client / plain libcurl multi", "BM_Refresh200_Client", "BM_Refresh200_PlainCurl", 1.1)
    ratioRow("P2", "read of 25 messages: client / plain libcurl", "BM_Read25_Client", "BM_Read25_PlainCurl", 1.2)
    for (t = 1; t <= 4; t += 3) {
        serverRow("P3", "server, " t " client(s): GET Drop 25 msgs / GET Version", "", t, "SQLite", 0.5)
        serverRow("P3", "server, " t " client(s), every read misses: same ratio", "Cache off ", t, "SQLite", 0.3)
    }
    for (t = 1; t <= 4; t += 3) {
        serverRow("P3", "server, " t " client(s), PostgreSQL, cached: same ratio", "PostgreSQL ", t, "PostgreSQL",
            t == 4 ? 0.3 : 0)
        serverRow("P3", "server, " t " client(s), PostgreSQL, every read misses", "PostgreSQL cache off ", t,
            "PostgreSQL", t == 4 ? 0.2 : 0)
    }
    ratioRow("P4", "/rxAPI Encrypt 1 MiB / echo, on mosspost-server HTTP layer", "BM_ServerRxApiEncrypt/1048576",
        "BM_ServerEchoSameBody/1048576", 1.5)
    w = "engine encrypt 1 MiB: throughput / OpenSSL EVP alone"
    if ((why = needAll("BM_EngineEncrypt/1048576", "BM_EvpEncrypt/1048576")) != "") unmeasurable("P5", w, ">= 0.8x", why)
    else {
        a = cpu["BM_EngineEncrypt/1048576"]; b = cpu["BM_EvpEncrypt/1048576"]
        judge("P5", w, b / a, ">=", 0.8, x(b / a), ">= 0.8x", sprintf("%.0f / %.0f MB/s", 1048576e3 / a, 1048576e3 / b))
    }
    w = "engine encrypt 1 KiB per call / EVP alone"
    if ((why = needAll("BM_KeyedEncrypt/1024", "BM_EvpEncrypt/1024", "BM_EngineEncrypt/1024")) != "")
        unmeasurable("P5", w, "<= 2x", why)
    else {
        a = cpu["BM_KeyedEncrypt/1024"]; b = cpu["BM_EvpEncrypt/1024"]; o = cpu["BM_EngineEncrypt/1024"]
        judge("P5", w, a / b, "<=", 2, x(a / b), "<= 2x",
            sprintf("%.2f / %.2f us (one-off with key set-up %.2f us)", a / 1e3, b / 1e3, o / 1e3))
    }
    ratioRow("P6", "one rxCore.jar encrypt run / java -version", "BM_ToolEncrypt1KiB/iterations:30",
        "BM_JavaVersion/iterations:30", 1.5)
    ratioRow("P7", "secure read via /rxAPI / plain libcurl, same 50 Decrypts",
        "BM_ReadSecure25_ThroughRxApi", "BM_ReadSecure25_PlainCurlDecrypts", 1.2)
    ratioRow("P8", "secure read of 25 msgs via rxCore.jar / 50 bare JVMs", "BM_ReadSecure25_ThroughTool/iterations:2",
        "BM_JavaFloor50/iterations:2", 1.15)
    # P12: a background refresh of an open secure drop decrypts only what it has not seen. Counts per refresh,
    # through /rxAPI (calls passing a front before the server) and through rxCore.jar (runs of java).
    split("RxApi|Tool", via, "|"); split("/rxAPI calls|tool runs", unit, "|"); split("cipher_calls|tool_runs", col, "|")
    for (i = 1; i <= 2; i++) {
        n = "BM_BackgroundRefreshSecure_NothingNew_" via[i] "/iterations:3"
        w = "background refresh, open secure drop, nothing new: " unit[i]
        if ((why = need(n)) != "") unmeasurable("P12", w, "0", why)
        else judge("P12", w, counter[n, col[i]] + 0, "<=", 0, sprintf("%.0f", counter[n, col[i]]), "0",
            "per refresh")
        n = "BM_BackgroundRefreshSecure_OneNew_" via[i] "/iterations:3"
        w = "same, one new message: " unit[i] " - its payloads"
        if ((why = need(n)) != "") unmeasurable("P12", w, "0", why)
        else {
            extra = counter[n, col[i]] - counter[n, "new_payloads"]
            judge("P12", w, extra < 0 ? -extra : extra, "<=", 0, sprintf("%.0f", extra), "0",
                sprintf("%.0f %s for %.0f payloads", counter[n, col[i]], unit[i], counter[n, "new_payloads"]))
        }
    }
    win = "BM_WindowTo200Drops/iterations:10/manual_time"; bare = "BM_BareMainWindow/iterations:10/manual_time"
    ses = "BM_SessionStartUp200Drops/iterations:10/manual_time"
    w = "window resident memory / a bare QMainWindow"
    if ((why = needAll(win, bare)) != "") unmeasurable("P9", w, "<= 1.5x", why)
    else if (!((win, "RSS_MiB") in counter) || !((bare, "RSS_MiB") in counter))
        unmeasurable("P9", w, "<= 1.5x", "app_bench reported no RSS_MiB")
    else {
        a = counter[win, "RSS_MiB"]; b = counter[bare, "RSS_MiB"]
        judge("P9", w, a / b, "<=", 1.5, x(a / b), "<= 1.5x", sprintf("%.1f / %.1f MiB", a, b))
    }
    w = "window start-up with 200 drops - the session alone"
    if ((why = needAll(win, ses)) != "") unmeasurable("P9", w, "<= 150 ms", why)
    else {
        d = (wall[win] - wall[ses]) / 1e6
        judge("P9", w, d, "<=", 150, sprintf("%.0f ms", d), "<= 150 ms", ms(wall[win]) " / " ms(wall[ses]) " ms")
    }
    rtt = 50e6
    w = "mosspost drops, 200 drops, 50 ms round trip (HTTP/1.1)"; n = "BM_SlowLink_Drops200/iterations:3"
    if ((why = need(n)) != "") unmeasurable("P10", w, "<= 1.6 s", why)
    else judge("P10", w, wall[n] / 1e9, "<=", 1.6, sprintf("%.2f s", wall[n] / 1e9), "<= 1.6 s",
        sprintf("%.1f round trips", wall[n] / rtt))
    w = "mosspost read, secure drop of 25, 50 ms RTT (HTTP/2)"
    h2 = "BM_SlowLink_ReadSecure25_Http2/iterations:5"; h1 = "BM_SlowLink_ReadSecure25/iterations:5"
    if ((why = needAll(h2, h1)) != "") unmeasurable("P10s", w, "<= 8", why)
    else judge("P10s", w, wall[h2] / rtt, "<=", 8, sprintf("%.1f", wall[h2] / rtt), "<= 8",
        sprintf("round trips (%.2f s); straight HTTP/1.1: %.1f", wall[h2] / 1e9, wall[h1] / rtt))
    split("StartUp200/iterations:3|Reload200Rtt50/iterations:2|OpenSecure25Tool/iterations:3|PostSecureTool/iterations:3", stalls, "|")
    split("start-up with 200 drops|Reload of 200 drops, 50 ms round trip|open a secure drop of 25 via rxCore.jar|post to that secure drop via rxCore.jar", what, "|")
    for (i = 1; i <= 4; i++) {
        n = "BM_Stall" stalls[i] "/manual_time"; w = "longest window stall: " what[i]
        if ((why = need(n)) != "") unmeasurable("P11", w, "<= 50 ms", why)
        else judge("P11", w, wall[n] / 1e6, "<=", 50, ms(wall[n]) " ms", "<= 50 ms", "5 ms timer in the window thread")
    }
    if (missed) printf "%d goal(s) missed\n", missed
    exit missed > 0
}' || missed=1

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
# The proxy tells on exit what the link carried: its round trips are quoted beside the times.
coproc SLOW { exec "$build/bin/mosspost-slowlink" --to "127.0.0.1:$front" --delay-ms 25 2>"$out/slowlink.err"; }
slowlink=$SLOW_PID
read -r line <&"${SLOW[0]}"
configure "${line##*:}"
access="$cluster/nginx-access.log"
logged=$(wc -l <"$access")
times=()
for run in 1 2 3 4 5; do
    start=$(date +%s%N)
    [ "$(cli drops | wc -l)" -eq 200 ] || { echo "P10b: the drop list is not 200 drops long" >&2; exit 1; }
    times+=($(( ($(date +%s%N) - start) / 1000000 )))
done
kill "$slowlink" && wait "$slowlink" 2>/dev/null || true
slowlink=""
trips=$(sed -n 's/.*round trips \([0-9]*\).*/\1/p' "$out/slowlink.err")
# What the client's libcurl negotiated, as the front logged each request of the timed runs.
notH2=$(tail -n +"$((logged + 1))" "$access" | grep -vc ' HTTP/2.0 "Mosspost/' || true)
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
verdict=ok
[ "$median" -le 600 ] && [ "$notH2" -eq 0 ] || { verdict=MISSED; missed=1; }
printf "%-4s %-58s %8s  %-9s %-7s %s\n" "P10b" "mosspost drops, 200 drops, 50 ms RTT, nginx HTTP/2" \
    "$(awk -v m="$median" 'BEGIN { printf "%.2f s", m / 1000 }')" "<= 0.6 s" "$verdict" \
    "runs ${times[*]} ms; $(awk -v t="${trips:-0}" 'BEGIN { printf "%.1f", t / 5 }') round trips a run; $notH2 requests not HTTP/2"
exit "$missed"
