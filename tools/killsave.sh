#!/usr/bin/env bash
# Kills `mosspost settings` with SIGKILL at a random moment of each of its three changes of form or key
# (--encrypt on, --password, --encrypt off) on a drop list of 50 drops, and after every kill checks that
# the next start opens the identity and the whole drop list with the old or the new password.
# The cipher runs through the /rxAPI of a throw-away local server (with --tool: through rxCore.jar).
#
#   tools/killsave.sh [--runs N] [--drops N] [--bin DIR] [--check PROGRAM] [--tool]
#
# --runs is the number of kills in all, shared by the three changes (default 600: 200 each).
# --bin is the folder holding mosspost, mosspost-server (and rxCore.jar); --check the storecheck program
# (default: in that folder). Prints "N runs, N recovered, 0 stranded" last; exits 1 if any run stranded,
# or if no kill landed mid-change (the command still running and its files already touched): kills that
# all fall before or after the writes test nothing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

runs=600
drops=50
bin=""
check=""
tool=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --drops) drops="$2"; shift 2 ;;
    --bin) bin="$2"; shift 2 ;;
    --check) check="$2"; shift 2 ;;
    --tool) tool=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
if [ -z "$bin" ]; then
  for candidate in "$root/build-san/bin" "$root/build/bin"; do
    [ -x "$candidate/storecheck" ] && bin="$candidate" && break
  done
fi
[ -d "$bin" ] || { echo "no build folder with storecheck found: give --bin DIR" >&2; exit 2; }
bin="$(cd "$bin" && pwd)"
check="$(realpath "${check:-$bin/storecheck}")"
for program in "$bin/mosspost" "$bin/mosspost-server" "$check"; do
  if [ ! -x "$program" ]; then
    echo "missing $program: build the targets mosspost, mosspost-server and storecheck first" >&2
    exit 2
  fi
done

work=$(mktemp -d /tmp/mosspost-killsave.XXXXXX)
server=""
cleanup() {
  if [ -n "${pid:-}" ]; then
    kill -9 "$pid" 2>/dev/null || true
  fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# There before the server opens it: the first look for its address may come first.
: >"$work/server.out"
"$bin/mosspost-server" --listen 127.0.0.1:0 --http --db "sqlite:$work/server.db" >"$work/server.out" 2>&1 &
server=$!
url=""
for _ in $(seq 1 300); do
  url=$(sed -n 's/^listening on //p' "$work/server.out" | head -n1)
  [ -n "$url" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.out" >&2; exit 1; }
  sleep 0.1
done
[ -n "$url" ] || { echo "the server did not start" >&2; exit 1; }

# The client's working folder decides the cipher path: rxCore.jar there means the local tool.
cwd="$work/cwd"
mkdir -p "$cwd"
[ "$tool" = 1 ] && cp "$bin/rxCore.jar" "$cwd/"

# Settings as the client stores them: UTF-16 LE with a byte-order mark, CR LF.
write_config() {
  local json="{\"mosspostApiHost\":\"$url/MosspostAPI\",\"rXApiHost\":\"$url/rxAPI\",\"userNickName\":\"Carol\",\"uIStyle\":0,\"confifFileMode\":$2}"
  mkdir -p "$1/MPD"
  { printf '\xff\xfe'; printf '%s\r\n' "$json" | iconv -f UTF-8 -t UTF-16LE; } >"$1/MPD/config.json"
}

# Runs the client in its working folder and waits for it.
client() { # HOME_DIR INPUT ARGS...
  local home="$1"
  printf '%b' "$2" >"$work/input"
  shift 2
  (cd "$cwd" && XDG_DATA_HOME="$home" exec "$bin/mosspost" "$@" <"$work/input")
}

running() { # PID: alive and not yet a zombie
  [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null
}

# One template store per change, in the state the change starts from.
names=(on password off)
args_on=(settings --encrypt on);    input_on="";                                 old_on="";           new_on=""
args_password=(settings --password); input_password="old secret\nnew secret\nnew secret\n"
old_password="old secret";           new_password="new secret"
args_off=(settings --encrypt off);  input_off="old secret\n";                    old_off="old secret"; new_off=""

for name in "${names[@]}"; do
  home="$work/template-$name"
  write_config "$home" 1
  XDG_DATA_HOME="$home" "$check" seed "$drops" >/dev/null
  if [ "$name" != on ]; then
    client "$home" "old secret\nold secret\n" settings --encrypt on --password >/dev/null
  fi
done

# How long each change takes when left alone, and how long it still runs once it first touches the files:
# half the kills fall anywhere in the whole time, half within that last part, counted from the moment the
# killed run is seen writing (the machine's load moves the whole time by seconds, the last part less).
declare -A span writes
for name in "${names[@]}"; do
  probe="$work/probe"
  rm -rf "$probe" && cp -a "$work/template-$name" "$probe"
  argsvar="args_$name[@]"; inputvar="input_$name"
  touch "$work/stamp"
  start=$(date +%s%N)
  client "$probe" "${!inputvar}" "${!argsvar}" >/dev/null &
  probing=$!
  writes[$name]=""
  while running "$probing"; do
    if [ -z "${writes[$name]}" ] && [ -n "$(find "$probe/MPD" -newer "$work/stamp" -print -quit)" ]; then
      writes[$name]=$(( ($(date +%s%N) - start) / 1000000 ))
    fi
  done
  wait "$probing"
  span[$name]=$(( ($(date +%s%N) - start) / 1000000 + 20 ))
  writes[$name]=$(( span[$name] - ${writes[$name]:-0} ))
  echo "$name: ${span[$name]} ms, the last ${writes[$name]} ms with files touched" >&2
done

total=0; recovered=0; stranded=0; midway=0; midchange=0
summary() {
  echo "$midway of $total commands were killed before they ended, $midchange of them mid-change"
  echo "$total runs, $recovered recovered, $stranded stranded"
}
# Stopped early (Ctrl-C, SIGTERM): still say what was checked so far.
trap 'summary; cleanup; trap - EXIT; exit 130' INT TERM
for ((i = 0; i < runs; i++)); do
  name=${names[$((i % 3))]}
  home="$work/run"
  rm -rf "$home" && cp -a "$work/template-$name" "$home"
  argsvar="args_$name[@]"; inputvar="input_$name"; oldvar="old_$name"; newvar="new_$name"
  window=$(( i % 2 ? ${writes[$name]} : ${span[$name]} ))
  delay=$(( (RANDOM * 32768 + RANDOM) % window ))
  printf '%b' "${!inputvar}" >"$work/input"
  touch "$work/stamp"
  # exec: $! is the client itself, so the kill reaches it and nothing else.
  (cd "$cwd" && XDG_DATA_HOME="$home" exec "$bin/mosspost" "${!argsvar}" <"$work/input" >/dev/null 2>&1) &
  pid=$!
  if (( i % 2 )); then
    while running "$pid" && [ -z "$(find "$home/MPD" -newer "$work/stamp" -print -quit)" ]; do :; done
  fi
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  alive=0
  if running "$pid"; then alive=1; midway=$((midway + 1)); fi
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ "$alive" = 1 ] && ! diff -rq "$work/template-$name" "$home" >/dev/null 2>&1; then
    midchange=$((midchange + 1))
  fi
  total=$((total + 1))
  ok=0
  for ((try = 0; try < 60; try++)); do
    if verdict=$(XDG_DATA_HOME="$home" "$check" check "$drops" "${!oldvar}" "${!newvar}"); then ok=1; break; fi
    # The killed client's key derivation may still run at the server, which runs one an address at a time.
    [[ $verdict == *"key derivation of your address is still running"* ]] || break
    sleep 0.5
  done
  if [ "$ok" = 1 ]; then
    recovered=$((recovered + 1))
  else
    stranded=$((stranded + 1))
    echo "run $total ($name, killed after ${delay} ms): $verdict" >&2
    cp -a "$home" "/tmp/mosspost-stranded-$total" 2>/dev/null && echo "  kept in /tmp/mosspost-stranded-$total" >&2
  fi
  if (( total % 50 == 0 )); then echo "... $total runs, $recovered recovered, $stranded stranded" >&2; fi
done

summary
if [ "$midchange" = 0 ]; then
  echo "no kill landed mid-change: the kills tested nothing" >&2
  exit 1
fi
[ "$stranded" = 0 ]
