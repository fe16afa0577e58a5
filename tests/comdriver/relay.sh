#!/usr/bin/env bash
# Runs the COM driver table under Wine (WINEPREFIX from the test set-up) with
# line-relay behind COM1 (the line), COM2 (its far end) and COM3 (control);
# every COM port goes back to /dev/null afterwards. The modem-line double
# (ptymodem/, the Linux build's) is preloaded into Wine, so the rows about
# DTR and RTS run on COM1's terminal too.
#   relay.sh TEST_EXE LINE_RELAY [MODEM_LINES_SO]
set -uo pipefail
exe=$1 relay=$2 modem=${3:-}
: "${WINEPREFIX:?the Windows test set-up gives the prefix}"
export WINEDEBUG=-all
[ -x "$relay" ] || { echo "SKIP: no $relay (build the Linux side first)"; exit 0; }
out=$(mktemp -d)
map() {  # map COMn DEVICE ...
  while [ $# -gt 0 ]; do
    wine reg add 'HKLM\Software\Wine\Ports' /v "$1" /d "$2" /f >/dev/null 2>&1 || return 1
    shift 2
  done
  wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1; wineserver -p >/dev/null 2>&1
  wine reg query 'HKLM\Software\Wine\Ports' >/dev/null 2>&1
}
"$relay" --link "$out/com1" --pair "$out/com2" --control "$out/com3" --no-pace >"$out/relay.txt" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; map COM1 /dev/null COM2 /dev/null COM3 /dev/null; rm -rf "$out"' EXIT
for _ in $(seq 50); do [ -s "$out/relay.txt" ] && break; sleep 0.1; done
map COM1 "$out/com1" COM2 "$out/com2" COM3 "$out/com3" || { echo "FAIL: cannot map the COM ports"; exit 1; }
for n in 1 2 3; do
  link=$(readlink "$WINEPREFIX/dosdevices/com$n" || true)
  [ "$link" = "$out/com$n" ] || { echo "FAIL: COM$n leads to '$link'"; exit 1; }
done
preload=()
if [ -f "$modem" ]; then
  preload=(env LD_PRELOAD="$modem" VORLANE_TEST_MODEM_LINES="$out/modem-lines" VORLANE_TEST_MODEM_PTY="$out/com1")
else
  echo "note: no modem-line double ($modem): the rows about DTR and RTS skip"
fi
VORLANE_TEST_LINE_RELAY=1 "${preload[@]}" wine "$exe" 2>&1 | tr -d '\r' | tee "$out/run.txt"
# A skip here is a failure (the line is there), but for the modem-line rows
# when the double is missing.
allowed='^$'
[ -f "$modem" ] || allowed='ModemLine|RaiseDtr'
grep -q '^\[  PASSED  \]' "$out/run.txt" && ! grep -q '^\[  FAILED  \]' "$out/run.txt" &&
  ! grep -E '^\[  SKIPPED \] [A-Za-z]+\.' "$out/run.txt" | grep -Ev "$allowed" | grep -q . || {
  echo "FAIL: not every row ran and passed"; exit 1; }
