#!/usr/bin/env bash
# The master and slave streams at real time on both systems, each through
# line-relay at the line's baud rate, against three instruments: the
# simulator's core answering every line at once, the same answering no
# master record line, and qylsim-pty (answering at its 100 ms steps: its
# slave lines are also given against that step).
#   bash bench/e2e/stream.sh [master-lines] [slave-lines] [runs] [--wine-exe EXE] [--linux-only|--wine-only]
# (qylsim-pty: 100 slave lines unless given, a line taking a 100 ms step.)
# Linux: build/bin/bench_e2e_pty_stream (the relay in process). Windows:
# build-windows/bin/bench_e2e_pty_stream.exe (or EXE) under Wine in the
# Windows tests' prefix, COM1 mapped to build/bin/line-relay's terminal and
# every other COM port to /dev/null. Run without VORLANE_SPEEDUP.
# STREAM_ONLY=NAME runs one instrument; RELAY_WRAP=CMD runs the relay under CMD.
set -uo pipefail
cd "$(dirname "$0")/../.."
args=() exe=build-windows/bin/bench_e2e_pty_stream.exe linux=1 wine=1
while [ $# -gt 0 ]; do
  case $1 in
  --wine-exe) exe=$2; shift ;;
  --linux-only) wine=0 ;;
  --wine-only) linux=0 ;;
  *) args+=("$1") ;;
  esac
  shift
done
bin=build/bin
for f in "$bin/bench_e2e_pty_stream" "$bin/line-relay" "$bin/qylsim-pty"; do
  [ -x "$f" ] || { echo "missing $f: build the Linux side (bash scripts/build.sh)"; exit 1; }
done
out=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [ "$wine" = 1 ] && map_com1 /dev/null >/dev/null 2>&1
  rm -rf "$out"
}
trap cleanup EXIT

export WINEPREFIX=${WINEPREFIX:-$PWD/build-windows/wineprefix} WINEDEBUG=-all
map_com1() {
  wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$1" /f >/dev/null 2>&1 || return 1
  for n in 2 3 4 5 6 7 8; do wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d /dev/null /f >/dev/null 2>&1; done
  wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1; wineserver -p >/dev/null 2>&1
  wine reg query 'HKLM\Software\Wine\Ports' >/dev/null 2>&1
  [ "$(readlink "$WINEPREFIX/dosdevices/com1")" = "$1" ]
}

# Starts qylsim-pty; its terminal in $sim.
start_sim() {
  "$bin/qylsim-pty" --link "$out/sim" >"$out/sim.txt" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$out/sim.txt" ] && break; sleep 0.1; done
  sim=$(head -1 "$out/sim.txt")
}

instruments=("at-once:" "silent-master:--silent-master" "qylsim-pty:--device")
if [ -n "${STREAM_ONLY:-}" ]; then  # one of them: at-once, silent-master, qylsim-pty
  for row in "${instruments[@]}"; do [ "${row%%:*}" = "$STREAM_ONLY" ] && instruments=("$row"); done
fi
if [ "$linux" = 1 ]; then
  echo "=== Linux: termios COM driver"
  for row in "${instruments[@]}"; do
    opt=${row#*:} counts=("${args[@]}")
    if [ "$opt" = --device ]; then start_sim; opt="--device $sim --step 100" counts=("${args[0]:-2000}" "${args[1]:-100}" "${args[2]:-3}"); fi
    # shellcheck disable=SC2086
    "$bin/bench_e2e_pty_stream" "${counts[@]}" $opt | grep -E '^(wizard|median)'
  done
fi
if [ "$wine" = 1 ]; then
  [ -f "$exe" ] || { echo "missing $exe: build the Windows side (bash scripts/test-windows.sh)"; exit 1; }
  [ -f "$WINEPREFIX/system.reg" ] || { echo "no Wine prefix at $WINEPREFIX: run bash scripts/test-windows.sh once"; exit 1; }
  echo "=== Windows under Wine: Win32 COM driver ($exe)"
  for row in "${instruments[@]}"; do
    name=${row%%:*} opt=${row#*:} label="answering every line at once" counts=("${args[@]}")
    case $name in
    silent-master) label="answering no master record line" ;;
    qylsim-pty) start_sim; opt="--device $sim" label="qylsim-pty" counts=("${args[0]:-2000}" "${args[1]:-100}" "${args[2]:-3}" --step 100) ;;
    esac
    # shellcheck disable=SC2086
    ${RELAY_WRAP:-} "$bin/line-relay" --link "$out/com1" $opt >"$out/relay.txt" 2>&1 &
    relay=$!
    pids+=($relay)
    for _ in $(seq 50); do [ -s "$out/relay.txt" ] && break; sleep 0.1; done
    map_com1 "$out/com1" || { echo "cannot map COM1 to the relay"; exit 1; }
    (cd "$(dirname "$exe")" && wine "$(basename "$exe")" "${counts[@]}" --label "$label") | tr -d '\r' | grep -E '^(wizard|median)'
    kill "$relay" 2>/dev/null; wait "$relay" 2>/dev/null
  done
fi
