#!/usr/bin/env bash
# The Windows programs end to end under Wine (WINEPREFIX from the test set-up):
#   programs.sh demo BIN PROGRAM          a headless demo upgrade through QylSim.exe
#   programs.sh port BIN PROGRAM QYLSIMPTY  a real-port run: COM1 mapped to the
#                                          pty of qylsim-pty, the Win32 COM driver
#   programs.sh port-silent BIN PROGRAM QYLSIMPTY  the same against an
#                                          instrument that answers no master
#                                          data record (only the end record's ">OK")
#   programs.sh faults BIN PROGRAM QYLSIMPTY  the same line with noise that
#                                          holds a "+": no record is passed by it
#   programs.sh stale BIN PROGRAM          a demo upgrade whose master takes the
#                                          whole image and reports its old version
#   programs.sh station BIN PROGRAM QYLSIMPTY  vorlane-station.exe: two lanes on
#                                          COM1 and COM2 (each a qylsim-pty) pass;
#                                          a killed lane leaves the other to pass;
#                                          a second lane on a port is refused
set -uo pipefail
mode=$1 bin=$2 program=$3
: "${WINEPREFIX:?the Windows test set-up gives the prefix}"
export WINEDEBUG=-all VORLANE_SPEEDUP=${VORLANE_SPEEDUP:-20}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; sed -n '1,400p' "$out/run.txt" 2>/dev/null | tail -60; exit 1; }

sims=()
# shellcheck source=tests/win/lanes.sh
. "$(dirname "$0")/lanes.sh"
map_com1() { map_com "$1"; }

case $mode in
demo)
  (cd "$bin" && timeout 240 wine "$program.exe" --headless --demo --master --slave 1,5,31 --unattended --yes \
     </dev/null >"$out/run.txt" 2>&1)
  rc=$?
  [ $rc -eq 0 ] || fail "$program.exe ended with $rc"
  grep -q '^=== Flash Download Summary ===' "$out/run.txt" || fail "no summary"
  # The master counts once it reports the carried version; channels are sent, never verified.
  grep -q 'Master Application Upgraded from v1.08 to v.* (the master reports v' "$out/run.txt" || fail "master not verified"
  grep -q 'with every record acknowledged, not verified' "$out/run.txt" || fail "no upgrade result"
  grep -q '(exit status 0)' "$out/run.txt" || fail "no exit status 0"
  grep -q ':01, 05, 31,' "$out/run.txt" || fail "channels 01, 05, 31 not reported upgraded"
  reg=$(wine reg query "HKCU\\Software\\Tarvell\\$program\\Settings" /v DemoMode 2>/dev/null | tr -d '\r')
  echo "$reg" | grep -q 'DemoMode *REG_DWORD *0x1' || fail "DemoMode not written: $reg"
  log=$(grep '^Log file: ' "$out/run.txt" | tail -1 | sed 's/^Log file: //' | tr -d '\r')
  unixlog=$(winepath -u "$log" 2>/dev/null | tr -d '\r')
  [ -f "$unixlog" ] || fail "no log file at $log"
  grep -q 'Log finished' "$unixlog" || fail "the log $log was not finished"
  echo "PASS: $program.exe demo upgrade, DemoMode=1, log $log"
  ;;
stale)
  # Every record went out and the line works, but the new firmware does not
  # run: no upgrade counted, exit status 7, and no summary.
  (cd "$bin" && VORLANE_SIM_FAULTS=stale-version=master timeout 240 wine "$program.exe" --headless --demo --master \
     --unattended --yes </dev/null >"$out/run.txt" 2>&1)
  rc=$?
  [ $rc -eq 7 ] || fail "$program.exe ended with $rc, not 7"
  grep -q 'after the upgrade, not .*: the new firmware is not running\.' "$out/run.txt" || fail "the result does not say it"
  grep -q '(exit status 7)' "$out/run.txt" || fail "no exit status 7"
  grep -q 'Upgraded' "$out/run.txt" && fail "reported upgraded"
  grep -q '^=== Flash Download Summary ===' "$out/run.txt" && fail "a summary of an upgrade that did not take"
  echo "PASS: $program.exe demo upgrade whose master keeps its old version: exit 7"
  ;;
port|port-silent)
  pty=$4
  faults=()
  # Every master data record's answer (a back-quote) is dropped.
  [ "$mode" = port-silent ] && faults=(--faults 'drop=~`')
  [ -x "$pty" ] || { echo "SKIP: no $pty (build the Linux side first)"; exit 0; }
  # The operator's power cycle waits for the line to rest at 115200 for 10 s on
  # the clock: time for the wizard under Wine to print its box and ask.
  # It brings the versions this build carries once the images are in.
  versions=$(carried_versions "$program")
  # shellcheck disable=SC2086
  "$pty" --link "$out/tty" --auto-power-cycle --quiet-ms 10000 $versions "${faults[@]}" >"$out/pty.txt" 2>&1 &
  sim=$!
  trap 'kill $sim 2>/dev/null; map_com1 /dev/null; rm -rf "$out"' EXIT
  for _ in $(seq 50); do [ -s "$out/pty.txt" ] && break; sleep 0.1; done
  dev=$(head -1 "$out/pty.txt")
  case $dev in /dev/pts/*) ;; *) fail "qylsim-pty gave no terminal: $dev" ;; esac
  map_com1 "$dev"
  (cd "$bin" && timeout 240 wine "$program.exe" --headless --port 1 --master --slave 5 --unattended --yes \
     </dev/null >"$out/run.txt" 2>&1)
  rc=$?
  [ $rc -eq 0 ] || fail "$program.exe --port 1 ended with $rc"
  grep -q 'Master Application Upgraded from v1.08 to v.* (the master reports v' "$out/run.txt" || fail "master not verified"
  grep -q 'with every record acknowledged, not verified' "$out/run.txt" || fail "no upgrade result"
  grep -q ':05,' "$out/run.txt" || fail "channel 05 not reported upgraded"
  echo "PASS: $program.exe through the Win32 COM driver on $dev${faults:+ (no answer to master data records)}"
  ;;
faults)
  pty=$4
  [ -x "$pty" ] || { echo "SKIP: no $pty (build the Linux side first)"; exit 0; }
  noise='\x9a\xc3+\x07\xe1\r\n'
  # name | faults | exit status wanted | different record lines the instrument must have
  rows="dead_line_with_noise|stop-after-records=500,chatter=r500/40/$noise|4|
swallowed_record_answered_by_noise|swallow=r300/$noise|0|1545"
  sim=
  trap '[ -n "$sim" ] && kill $sim 2>/dev/null; map_com1 /dev/null; rm -rf "$out"' EXIT
  while IFS='|' read -r name faults want reached; do
    said=$out/pty-$name.txt  # a file of its own: the last row's must not be read for this one's
    "$pty" --link "$out/tty" --faults "$faults" >"$said" 2>&1 &
    sim=$!
    for _ in $(seq 50); do [ -s "$said" ] && break; sleep 0.1; done
    dev=$(head -1 "$said")
    case $dev in /dev/pts/*) ;; *) fail "$name: qylsim-pty gave no terminal: $dev" ;; esac
    map_com1 "$dev"
    (cd "$bin" && timeout 240 wine "$program.exe" --headless --port 1 --slave 1 --unattended --yes \
       </dev/null >"$out/run.txt" 2>&1)
    rc=$?
    kill -TERM $sim 2>/dev/null; wait $sim 2>/dev/null; sim=
    [ $rc -eq "$want" ] || fail "$name: $program.exe ended with $rc, not $want"
    if [ "$want" -ne 0 ]; then
      grep -q 'Upgraded' "$out/run.txt" && fail "$name: reported upgraded"
    fi
    if [ -n "$reached" ]; then
      grep -q "record lines taken, $reached different" "$said" ||
        fail "$name: the instrument did not get every record: $(tail -1 "$said")"
    fi
    echo "PASS: $program.exe $name (exit $rc)"
  done <<<"$rows"
  ;;
station)
  pty=$4
  [ -x "$pty" ] || { echo "SKIP: no $pty (build the Linux side first)"; exit 0; }
  [ "$program" = VorlaneFyx ] || fail "the station's lanes are VorlaneFyx here"
  sims=()
  trap 'for s in "${sims[@]}"; do kill "$s" 2>/dev/null; done; map_com /dev/null /dev/null; rm -rf "$out"' EXIT
  # Two fresh instruments on COM1 and COM2 (each run upgrades them).
  two_instruments() { instruments "$pty" "$out" "$program" 2; }
  station() {
    (cd "$bin" && timeout 280 wine vorlane-station.exe --headless --unattended --master "$@" </dev/null >"$out/run.txt" 2>&1)
  }

  two_instruments
  start=$(date +%s.%N)
  station --port COM1 --port 2
  rc=$?
  secs=$(echo "$(date +%s.%N) - $start" | bc)
  [ $rc -eq 0 ] || fail "vorlane-station.exe (two lanes) ended with $rc"
  grep -q 'Total: 2 passed, 0 failed, 0 running; yield 100 %' "$out/run.txt" || fail "not both lanes passed"
  grep -q '^ 1  COM1 ' "$out/run.txt" && grep -q '^ 2  2 ' "$out/run.txt" || fail "no row per port"
  grep -q $'\033' "$out/run.txt" && fail "plain lines when stdout is no console"
  echo "PASS: two lanes through the Win32 COM driver, exit 0, ${secs} s"

  # Lane 2 is killed once it talks to its instrument (its row shows a step
  # past starting), long before its upgrade could end; lane 1 is upgraded
  # all the same.
  two_instruments
  (cd "$bin" && timeout 280 wine vorlane-station.exe --headless --unattended --master --port COM1 --port COM2 \
     </dev/null >"$out/run.txt" 2>&1) &
  st=$!
  victim=
  for _ in $(seq 600); do
    if [ -z "$victim" ]; then
      # The lane of this prefix's station, none of another run's.
      victim=$(prefix_pids '--lane --headless --port COM2 ' | tail -1)
    fi
    [ -n "$victim" ] && grep '^ 2  COM2 ' "$out/run.txt" 2>/dev/null | tr -d '\r' | grep -qv ' starting$' && break
    sleep 0.1
  done
  [ -n "$victim" ] || { kill $st 2>/dev/null; fail "lane 2 never started"; }
  grep -q '^ 2  COM2 .*PASS' "$out/run.txt" && { kill $st 2>/dev/null; fail "lane 2 ended before it could be killed"; }
  killed_at=$(grep '^ 2  COM2 ' "$out/run.txt" | tail -1 | tr -d '\r' | sed 's/  */ /g')
  kill -KILL "$victim"
  wait $st
  rc=$?
  [ $rc -eq 1 ] || fail "vorlane-station.exe with a killed lane ended with $rc, not 1"
  grep -q '^ 1  COM1 .*PASS' "$out/run.txt" || fail "lane 1 did not pass beside the killed one"
  grep -q '^ 2  COM2 .*FAIL' "$out/run.txt" || fail "the killed lane is no failure"
  grep -q 'Total: 1 passed, 1 failed' "$out/run.txt" || fail "no total of one passed, one failed"
  echo "PASS: a lane killed at ($killed_at) ends as ($(grep '^ 2  COM2 .*FAIL' "$out/run.txt" | tail -1 | tr -d '\r' | sed 's/  */ /g')) and leaves the other to pass"

  # Two lanes on one port: the port's guard lets one through and refuses the other.
  two_instruments
  station --port 1 --port COM1
  rc=$?
  [ $rc -eq 1 ] || fail "two lanes on COM1 ended with $rc, not 1"
  grep -q 'Total: 1 passed, 1 failed' "$out/run.txt" || fail "not one lane passed and one refused"
  grep -q 'FAIL: Another wizard is running on the port COM1' "$out/run.txt" || fail "the refusal gives no reason"
  echo "PASS: a second lane on COM1 is refused with its reason"
  ;;
*) echo "usage: programs.sh demo|stale|port|port-silent|faults|station BIN PROGRAM [QYLSIMPTY]"; exit 2 ;;
esac
