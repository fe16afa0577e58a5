#!/usr/bin/env bash
# The native windows under Wine on a virtual X server, as a person uses them:
# QylSim.exe's dialog and its About box from the real system menu, then for
# both wizards the walk by Enter alone (welcome, Yes in the question box,
# the demo page, the serial page) with the help window beside the running
# wizard and the minimised simulator the wizard started, and a
# whole demo upgrade through the windows to the finish page. Every page, box,
# the help and the simulator are pictured in OUT (PNG of the X screen).
# PART station: vorlane-station.exe in its window instead, two lanes on COM1
# and COM2 (each mapped to a qylsim-pty) answered with their rows' buttons.
#   windows_test.sh BIN UIPROBE OUT [QYLSIMPTY [wizards|station]]
set -uo pipefail
bin=$1 probe=$2 out=$3 qylsimpty=${4:-} part=${5:-wizards}
sims=()
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}" "${sims[@]}"; do kill "$p" 2>/dev/null; done
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# A failure shows the end of the running wizard's log: under load a race
# there is read from what the wizard wrote, after the prefix is gone.
fail() {
  echo "FAIL: $*"
  local log
  log=$(ls -t "$work"/prefix/drive_c/Tarvell/"${prog:-none}"/*_Log_*.txt 2>/dev/null | head -1)
  [ -n "$log" ] && { echo "-- the end of $(basename "$log"):"; tail -n 40 "$log" | tr -d '\r'; }
  declare -F P >/dev/null && { echo "-- the wizard's page now:"; P state Tarvell | grep "^page .*text=." | head -8; }
  exit 1
}

# Own X server, window manager and Wine prefix: nothing is shared with
# another run or the machine's desktop.
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
jwm >"$work/jwm.log" 2>&1 &
pids+=($!)
# The pages' waits run faster; the windows stay long enough to be read.
export WINEPREFIX=$work/prefix WINEDEBUG=-all VORLANE_SPEEDUP=4
wineboot -i >"$work/boot.log" 2>&1 || fail "wineboot"
# Every COM port of the prefix leads nowhere: no run touches a real port.
# (A write that a busy machine lost is made again; the links are checked
# before anything runs.)
ports_mapped() {
  local n link
  for n in 1 2 3 4 5 6 7 8; do
    link=$(readlink "$WINEPREFIX/dosdevices/com$n" || true)
    [ -z "$link" ] || [ "$link" = /dev/null ] || { echo "COM$n of the prefix leads to $link"; return 1; }
  done
}
for attempt in 1 2 3; do
  for n in 1 2 3 4 5 6 7 8; do
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d /dev/null /f >/dev/null 2>&1
  done
  wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
  wine reg query 'HKLM\Software\Wine\Ports' >/dev/null 2>&1
  ports_mapped >/dev/null && break
done
why=$(ports_mapped) || fail "$why"

P() { wine "$probe" "$@" 2>/dev/null | tr -d '\r'; }
# A picture of the screen. Wine draws a message box's face in an X window
# of its own that a picture of the root window leaves black: each box's
# window is pictured by itself and laid over the screen where it stands.
shot() {
  xwd -root -silent | convert xwd:- "$out/$1.png"
  local id x y
  for id in $(xdotool search --onlyvisible --name '^(VorlaneFyx|VorlaneQor|QylSim|vorlane-station)$' 2>/dev/null); do
    x=$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left Y: *//p')
    [ -n "$x" ] && [ -n "$y" ] || continue
    xwd -id "$id" -silent | convert "$out/$1.png" xwd:- -geometry "+$x+$y" -composite "$out/$1.png" 2>/dev/null
  done
}
wait_for() {  # wait_for SECONDS COMMAND...: until the command succeeds
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -ge $end ] && return 1; sleep 0.3; done
}
has_window() { P windows | grep -q "title=.*$1"; }
no_window() { ! has_window "$1"; }
page_has() { P state Tarvell | grep "^page" | grep -q -- "$1"; }
box_has() { P boxes | grep -q -- "$1"; }
no_box() { [ -z "$(P boxes)" ]; }
# The keyboard on a visible control of the active sheet (its page or its buttons).
focus_in_page() { P focus Tarvell | grep -Eq "within=(page|sheet) .* visible=1"; }
# As a person does: the window manager activates the window (its title bar
# clicked), then the key. Under Wine a window another process maps (the
# simulator) takes the X focus, and the sheet has to be activated again.
key() { xdotool search --name "$1" windowactivate --sync >/dev/null 2>&1; xdotool key "$2"; }
# rect_of: "l t r b" of the window titled $1 (a part of it).
rect_of() { P rect "$1" | sed -E 's/^rect=([-0-9]+),([-0-9]+),([-0-9]+),([-0-9]+) .*/\1 \2 \3 \4/'; }
work_of() { P rect "$1" | sed -E 's/.* work=([-0-9]+),([-0-9]+),([-0-9]+),([-0-9]+)$/\1 \2 \3 \4/'; }
# centred A... B...: the centre of rectangle A within 3 pixels of B's
# (false when a probe's read came back short).
centred() {
  [ $# -eq 8 ] || return 1
  local ax=$((($1 + $3) / 2)) ay=$((($2 + $4) / 2)) bx=$((($5 + $7) / 2)) by=$((($6 + $8) / 2))
  [ $((ax - bx)) -le 3 ] && [ $((bx - ax)) -le 3 ] && [ $((ay - by)) -le 3 ] && [ $((by - ay)) -le 3 ]
}
box_rect() { P boxes | head -1 | sed -E 's/.*\| rect=([-0-9]+),([-0-9]+),([-0-9]+),([-0-9]+) \|.*/\1 \2 \3 \4/'; }
# The watermark is drawn on the welcome page (picture SHOT, the sheet's
# rectangle): its lower left is the picture's dark blue, not a grey panel.
watermark_shown() {
  local shot=$1 l=$2 t=$3 r=$4 b=$5 px
  px=$(convert "$out/$shot.png" -format "%[pixel:p{$((l + 15)),$((t + (b - t) * 80 / 100))}]" info: 2>/dev/null)
  px=${px#*(}; px=${px%)}
  local red=${px%%,*} blue=${px##*,}
  [ -n "$red" ] && [ -n "$blue" ] && [ "$blue" -gt $((red + 40)) ]
}
# Read again when it fails: on a loaded machine a probe can come back empty.
box_centred_on_sheet() {
  local try
  for try in 1 2 3; do
    centred $(box_rect) $(rect_of "Tarvell Flash") && return 0
    sleep 0.5
  done
  return 1
}

# Page x key, as a technician meets each page: the keyboard rests on a
# visible, enabled control (after Next, Back and every box), F1 opens the
# page's help topic, Esc asks the page's own question (answered No, the run
# goes on). Rows: what the page shows | its help topic's title | the question.
pages_table=(
  'Welcome to the Tarvell Flash Download Wizard|Welcome|Are you sure you want to cancel'
  '"demo" mode|Choose wizard mode|Are you sure you want to cancel'
  'serial port is being used|Serial port selection|Are you sure you want to cancel'
  'tests your serial port|Test serial port|Are you sure you want to cancel'
  'Slave Channels|Firmware versions|Are you sure you want to cancel'
  'cycle the power|Connect to master flash monitor|Quitting during the download|Are you sure you want to cancel'
  'Unattended Operation|Unattended operation|Are you sure you want to cancel'
  'downloads code|Downloading|Quitting during the download|Are you sure you want to quit'
  'Flash Download Summary Report|Flash download summary|'
)
# The help as a technician reads it: formatted in a rich edit, Windows
# advice in the serial topic, a link to the contents followed, Back, Esc.
help_row() {
  local prog=$1 state
  state=$(P state "Serial port selection")
  grep -qi "class=RichEdit50W" <<<"$state" || fail "$prog: the help is not shown formatted: $state"
  grep -q "Device Manager" <<<"$state" || fail "$prog: the serial topic gives no Windows advice"
  grep -Eq "usermod|dialout|ModemManager|ttyUSB0" <<<"$state" && fail "$prog: the serial topic gives Linux advice on Windows"
  shot "${prog}_help_serial"
  key "Serial port selection" Tab  # the topic's link to the contents selected
  xdotool key Return
  wait_for 10 eval 'P windows | grep -q "title=Tarvell Flash Download Wizard$"' || fail "$prog: the link to the contents does not open it"
  shot "${prog}_help_contents"
  P click "Tarvell Flash Download Wizard" 1  # Back (the first window of that title is the help)
  wait_for 10 has_window "Serial port selection" || fail "$prog: Back in the help does not return to the serial topic"
  key "Serial port selection" Escape
  wait_for 10 no_window "Serial port selection" || fail "$prog: Esc does not close the help"
  key "Tarvell Flash" F1
  wait_for 10 has_window "Serial port selection" || fail "$prog: F1 again does not open the help"
  echo "  help: formatted, Windows advice, link, Back, Esc"
}
not_waiting() { ! P state Tarvell | grep -q "visible=1 .*text=Waiting: "; }
# The master's 40 s boot wait is on (STATE: what the probe read).
in_boot_wait() { grep "^page" <<<"$1" | grep -q "for system to boot...$" && grep -q "Please wait (30 secs)" <<<"$1"; }
boot_wait_or_next() { local now; now=$(P state Tarvell); in_boot_wait "$now" || grep -q "^sheet id=12324 .*visible=1 enabled=1" <<<"$now"; }
# The boot wait counts down in the header band, Esc is noticed (Cancel
# stays down) and asked when the wait ends.
waited=0
wait_row() {
  local prog=$1
  waited=1
  P state Tarvell | grep -Eq "^sheet .*visible=1 .*text=Waiting: [0-9]+ s left" || fail "$prog: no countdown during the boot wait"
  key "Tarvell Flash" Escape
  wait_for 5 eval 'P state Tarvell | grep -q "id=2 .*pushed=1"' || fail "$prog: Cancel is not shown down in the wait"
  P state Tarvell | grep -q "Cancel noticed" || fail "$prog: the wait does not say the Cancel was noticed"
  shot "${prog}_wait_cancel_noticed"
  no_box || fail "$prog: the question came before the wait ended"
  wait_for 30 box_has "Quitting during the download" || fail "$prog: the Esc in the wait is not asked after it"
  grep -q "pushed=1" <<<"$(P state Tarvell | grep 'id=2 ')" && fail "$prog: Cancel stays down after the wait"
  P answer 7
  wait_for 10 no_box || fail "$prog: No after the wait"
  echo "  boot wait: countdown, Esc noticed and asked after it"
}
# f1_opens PROG TITLE: F1 opens the help window TITLE. Keys in a keep-alive
# wait are ignored, so an F1 that a wait beginning just then took (the master
# stream ended meanwhile) is pressed again once that wait is over.
f1_opens() {
  local prog=$1 help=$2 end=$((SECONDS + 10))
  key "Tarvell Flash" F1
  until has_window "$help"; do
    if ! not_waiting; then
      [ $waited = 0 ] && in_boot_wait "$(P state Tarvell)" && wait_row "$prog"
      wait_for 60 not_waiting && wait_for 5 focus_in_page || return 1
      key "Tarvell Flash" F1
      wait_for 10 has_window "$help"
      return
    fi
    [ $SECONDS -ge $end ] && return 1
    sleep 0.3
  done
}
# check_page PROG: the row of the page now shown.
check_page() {
  local prog=$1 state row shows help question
  state=$(P state Tarvell)
  for row in "${pages_table[@]}"; do
    shows=${row%%|*} help=${row#*|}; question=${help#*|}; help=${help%%|*}
    grep "^page" <<<"$state" | grep -q -- "$shows" || continue
    # Keys in a keep-alive wait are held back (a Cancel is taken after it):
    # the row is read once the page takes input. On the master's page the
    # boot wait is met first: a short demo stream and the 10 s wait would
    # both end while F1 and the help were tried.
    if [ $waited = 0 ] && grep -q "^page .*text=S-records:" <<<"$state"; then
      wait_for 60 boot_wait_or_next || fail "$prog: the master's page neither waits for the boot nor offers Next"
      in_boot_wait "$(P state Tarvell)" && wait_row "$prog"
    fi
    wait_for 60 not_waiting || fail "$prog: the page showing '$shows' stays in its wait"
    wait_for 5 focus_in_page || fail "$prog: on the page showing '$shows' the keyboard is on nothing usable: $(P focus Tarvell)"
    f1_opens "$prog" "$help" || fail "$prog: F1 on the page showing '$shows' does not open '$help'"
    [ "$help" = "Serial port selection" ] && help_row "$prog"
    P syscommand "$help" 61536
    wait_for 10 no_window "$help" || fail "$prog: the help window '$help' does not close"
    [ -n "$question" ] || return 0
    key "Tarvell Flash" Escape
    sleep 0.5
    local now; now=$(P state Tarvell)
    if [ $waited = 0 ] && in_boot_wait "$now" && grep -q "id=2 .*pushed=1" <<<"$now"; then
      # The boot wait began meanwhile: the Esc is held as in the wait row.
      waited=1
      grep -q "Cancel noticed" <<<"$now" || fail "$prog: the wait does not say the Cancel was noticed"
      grep -Eq "^sheet .*visible=1 .*text=Waiting: [0-9]+ s left" <<<"$now" || fail "$prog: no countdown in the boot wait"
      shot "${prog}_wait_cancel_noticed"
      echo "  boot wait: countdown, Esc noticed and asked after it"
    fi
    wait_for 20 box_has "" || fail "$prog: Esc on the page showing '$shows' asks nothing"
    # A download page whose work ended (the master's stream and boot wait
    # can end before the Esc under load: Next is offered) asks the sheet's
    # own question; while the work runs, the row's.
    if ! P boxes | grep -Eq -- "$question"; then
      P state Tarvell | grep -q "^sheet id=12324 .*visible=1 enabled=1" && box_has "Are you sure you want to cancel" ||
        fail "$prog: Esc on the page showing '$shows' asks $(P boxes)"
    fi
    box_centred_on_sheet || fail "$prog: the box is not centred on the sheet: $(box_rect) / $(rect_of 'Tarvell Flash')"
    P answer 7
    wait_for 10 no_box || fail "$prog: No does not close the question"
    wait_for 5 has_window "Tarvell Flash Download Wizard" || fail "$prog: No to the question closed the wizard"
    wait_for 5 focus_in_page || fail "$prog: after the question on '$shows' the keyboard is on nothing usable: $(P focus Tarvell)"
    echo "  page '$shows': keyboard, F1 '$help', Esc asks, No keeps it"
    return 0
  done
  return 1
}

# --- the station's window --------------------------------------------------
# Two lanes on COM1 and COM2, each a fresh qylsim-pty instrument that
# power-cycles itself; the operator answers each lane's questions with the
# buttons in its row. Lane n's controls: 1000 + 20 n + the part (2 step,
# 3 bar, 5 verdict, 6 cause or question, 7 first answer); 105 the total.
if [ "$part" = station ]; then
  echo "== vorlane-station"
  [ -x "$qylsimpty" ] || { echo "SKIP: no qylsim-pty (build the Linux side first)"; exit 77; }
  # shellcheck source=tests/win/lanes.sh
  . "$(dirname "$0")/../win/lanes.sh"
  export VORLANE_SPEEDUP=4
  title="vorlane-station: 2 lanes"
  records=$WINEPREFIX/drive_c/records
  station_run() {
    rm -rf "$records" "$work/station.rc"
    (cd "$bin" && wine vorlane-station.exe --master --port COM1 --port COM2 --record 'C:\records' \
       </dev/null >"$work/station.log" 2>&1; echo $? >"$work/station.rc") &
    pids+=($!)
    wait_for 60 has_window "$title" || fail "station: no window titled '$title': $(cat "$work/station.log")"
  }
  ctl() { echo $((1000 + 20 * $1 + $2)); }
  text_of() { grep "^dialog id=$1 " <<<"$2" | sed 's/.* text=//'; }
  # Clicks the first answer of every question a row shows, counted in `answered`.
  answered=0
  answer_rows() {
    local state=$1 lane
    for lane in 0 1; do
      grep -q "^dialog id=$(ctl $lane 7) .*visible=1 enabled=1" <<<"$state" || continue
      [ -n "$(text_of "$(ctl $lane 6)" "$state")" ] || fail "station: lane $((lane + 1)) shows answers but no question"
      P click "$title" "$(ctl $lane 7)" && answered=$((answered + 1))
    done
  }
  streaming() {  # both bars shown, each at least PERCENT of its range
    local state=$1 lane line pos max
    for lane in 0 1; do
      line=$(grep "^dialog id=$(ctl $lane 3) .*visible=1" <<<"$state") || return 1
      pos=$(sed 's/.* pos=\([0-9]*\).*/\1/' <<<"$line") max=$(sed 's/.* max=\([0-9]*\).*/\1/' <<<"$line")
      [ "$max" -gt 0 ] && [ $((pos * 100 / max)) -ge "$2" ] || return 1
    done
  }
  # The verdict as drawn in SHOT: pixels of the tone (green or red) whose
  # rows span at least 40 % of the control's height (large bold text, not
  # the dialog's 8 points); prints the span.
  verdict_drawn() {
    local shot=$1 id=$2 tone=$3 l t r b
    read -r l t r b <<<"$(P where "$title" "$id" | sed -E 's/^rect=([-0-9]+),([-0-9]+),([-0-9]+),([-0-9]+)$/\1 \2 \3 \4/')"
    [ -n "$b" ] || return 1
    convert "$out/$shot.png" -crop "$((r - l))x$((b - t))+$l+$t" +repage txt:- 2>/dev/null | awk -v tone="$tone" -v h=$((b - t)) '
      match($0, /^[0-9]+,[0-9]+: \(([0-9.]+),([0-9.]+),([0-9.]+)/) {
        split(substr($0, 1, index($0, ":") - 1), xy, ","); split(substr($0, index($0, "(") + 1), c, /[,)]/)
        r = c[1]; g = c[2]; b = c[3]
        hit = tone == "green" ? (g > r + 50 && g > b + 30) : (r > g + 80 && r > b + 80)
        if (hit) { if (top == "" || xy[2] < top) top = xy[2]; if (xy[2] > bottom) bottom = xy[2]; n++ }
      }
      END { span = n ? bottom - top + 1 : 0; print span "/" h " px, " n + 0 " pixels"; exit !(n > 20 && span * 100 >= h * 40) }'
  }

  # Both lanes to PASS through the window.
  instruments "$qylsimpty" "$work" VorlaneFyx 2
  station_run
  qshot=0 sshot=0 end=$((SECONDS + 400))
  while :; do
    [ $SECONDS -ge $end ] && fail "station: the lanes did not pass: $(P state "$title" | grep -E "id=(1005|1006|1025|1026|105) ")"
    state=$(P state "$title")
    [ -n "$state" ] || fail "station: the window went away: $(cat "$work/station.log")"
    [ "$(text_of 1005 "$state")" = PASS ] && [ "$(text_of 1025 "$state")" = PASS ] && break
    grep -Eq "^dialog id=(1005|1025) .*text=FAIL" <<<"$state" &&
      fail "station: a lane failed: $(grep -E "id=(1006|1026) " <<<"$state")"
    if [ $qshot = 0 ] && grep -q "^dialog id=1007 .*visible=1" <<<"$state"; then
      sleep 0.3; shot station_window_question; qshot=1
    fi
    if [ $sshot = 0 ] && streaming "$state" 30; then shot station_window_stream; sshot=1; fi
    answer_rows "$state"
    sleep 0.3
  done
  [ $answered -ge 4 ] || fail "station: $answered answers; each lane asks for its versions and its power cycle"
  [ $sshot = 1 ] || echo "  (both lanes were not seen streaming together at 30 %)"
  state=$(P state "$title")
  grep -q "^dialog id=105 .*text=Total: 2 passed, 0 failed, 0 running; yield 100 %" <<<"$state" ||
    fail "station: the total is $(text_of 105 "$state")"
  for id in 1007 1027; do grep -q "^dialog id=$id .*visible=0" <<<"$state" || fail "station: answers stay after PASS"; done
  for id in 1001 1021; do text_of $id "$state" | grep -q "QOR40-15" || fail "station: no instrument in the row: $(text_of $id "$state")"; done
  sleep 0.5
  shot station_window_pass
  for id in 1005 1025; do
    drawn=$(verdict_drawn station_window_pass $id green) || fail "station: verdict $id is not drawn large and green: $drawn"
  done
  echo "  two lanes PASS in the window ($answered answers from the rows), verdict drawn $drawn"
  [ "$(ls "$records"/*.json | wc -l)" = 2 ] && grep -l '"outcome": *"upgraded"' "$records"/*.json | wc -l | grep -qx 2 ||
    fail "station: the records do not both say upgraded"
  # Nothing runs: the close box closes at once, nothing asked.
  P syscommand "$title" 61536
  wait_for 15 test -s "$work/station.rc" || fail "station: the window does not close with nothing running"
  no_box || fail "station: closing with nothing running asks $(P boxes)"
  [ "$(cat "$work/station.rc")" = 0 ] || fail "station: exit $(cat "$work/station.rc") after both passed, not 0"

  # A lane on a port that leads nowhere (COM3) fails at once: its FAIL is
  # drawn large and red, with the cause beside it.
  rm -f "$work/station.rc"
  (cd "$bin" && wine vorlane-station.exe --master --port COM3 </dev/null >"$work/station.log" 2>&1; echo $? >"$work/station.rc") &
  pids+=($!)
  title1=$title title="vorlane-station: 1 lane"
  end=$((SECONDS + 60))
  until P state "$title" | grep -q "^dialog id=1005 .*text=FAIL$"; do  # its versions asked first
    [ $SECONDS -ge $end ] && fail "station: the lane on COM3 does not fail: $(P state "$title" | grep -E "id=100[56] ")"
    answer_rows "$(P state "$title")"
    sleep 0.3
  done
  P state "$title" | grep -q "^dialog id=1006 .*text=.*cannot be opened" || fail "station: the FAIL gives no cause"
  sleep 0.5
  shot station_window_fail
  drawn=$(verdict_drawn station_window_fail 1005 red) || fail "station: the FAIL is not drawn large and red: $drawn"
  P syscommand "$title" 61536
  title=$title1
  wait_for 15 test -s "$work/station.rc" || fail "station: the window of the failed lane does not close"
  [ "$(cat "$work/station.rc")" = 1 ] || fail "station: exit $(cat "$work/station.rc") with a lane failed, not 1"
  echo "  a lane on COM3 fails, its verdict drawn $drawn (red), exit 1"

  # Closing while both lanes stream asks once: No goes on; Yes ends every
  # lane, a close while the question is open or while they end asks nothing
  # more, and no wizard is left. (On Windows each lane ends as Cancel does, on
  # the Ctrl+Break the station sends; Wine's console does not pass a
  # Ctrl+Break on, so here the lanes are ended with their jobs after the
  # grace, long before an upgrade could end.)
  instruments "$qylsimpty" "$work" VorlaneFyx 2
  station_run
  end=$((SECONDS + 300))
  until streaming "$(P state "$title")" 1; do
    [ $SECONDS -ge $end ] && fail "station: the lanes do not stream"
    answer_rows "$(P state "$title")"
    sleep 0.3
  done
  P syscommand "$title" 61536
  wait_for 10 box_has "End every lane?" || fail "station: the close box asks nothing"
  P boxes | grep -q "buttons=6 7" || fail "station: the question has no Yes and No: $(P boxes)"
  P answer 7
  wait_for 10 no_box || fail "station: No does not close the question"
  sleep 1
  has_window "$title" || fail "station: No closed the window"
  P state "$title" | grep -q "^dialog id=1005 .*text=$" || fail "station: No did not leave the lanes running"
  P syscommand "$title" 61536
  wait_for 10 box_has "End every lane?" || fail "station: the second close asks nothing"
  P syscommand "$title" 61536  # again, the question open
  sleep 1
  [ "$(P boxes | wc -l)" = 1 ] || fail "station: a close with the question open asked again: $(P boxes)"
  shot station_window_end_question
  P answer 6
  wait_for 10 no_box || fail "station: Yes does not close the question"
  wait_for 10 eval 'P state "$title" | grep -q "^dialog id=104 .*text=Ending every lane as Cancel does"' ||
    fail "station: the window does not say the lanes are ending"
  shot station_window_ending
  P syscommand "$title" 61536  # while they end
  sleep 0.5
  P boxes | grep -q "End every lane?" && fail "station: a close while the lanes end asks again"
  ended=$SECONDS
  wait_for 60 test -s "$work/station.rc" || fail "station: the window does not close once the lanes ended"
  [ "$(cat "$work/station.rc")" = 5 ] || fail "station: exit $(cat "$work/station.rc") when ended by the operator, not 5"
  grep -ls '"outcome": *"upgraded"' "$records"/*.json && fail "station: a lane the operator ended is recorded upgraded"
  sleep 1
  [ -z "$(prefix_pids 'VorlaneFyx.exe')" ] || fail "station: wizards left running: $(prefix_pids 'VorlaneFyx.exe')"
  echo "  closing asks once; No goes on, Yes ends both lanes ($((SECONDS - ended)) s), exit 5, no wizard left"
  echo "1 passed, 0 failed"
  exit 0
fi

# --- the simulator's own windows -------------------------------------------
(cd "$bin" && wine QylSim.exe >"$work/sim.log" 2>&1) &
pids+=($!)
wait_for 30 has_window "Qor Simulator" || fail "QylSim shows no dialog"
P state "Qor Simulator" | grep -q "text=About" || fail "the dialog has no About button"
shot qylsim_dialog
# Its texts fit their controls at the dialog font and none overlaps
# another; the program files carry their icons for the desktop (the probe,
# which has none, shows that the count can say so).
layout=$(P layout "Qor Simulator")
grep -E '^(overlap|clipped)' <<<"$layout" && fail "QylSim's dialog is not laid out: $layout"
P icons "$(winepath -w "$probe")" | grep -qx 'icons=0' || fail "the probe counts icons where there are none"
for exe in QylSim VorlaneFyx VorlaneQor; do
  P icons "$(winepath -w "$bin/$exe.exe")" | grep -Eq '^icons=[1-9]' || fail "$exe.exe carries no icon for the desktop"
done
key "Qor Simulator" alt+space
sleep 1
shot qylsim_system_menu
xdotool key Escape
P syscommand "Qor Simulator" 16  # the system menu's About entry
wait_for 10 has_window "About QylSim" || fail "About QylSim from the system menu"
P state "About QylSim" | grep -q "QylSim Version" || fail "About box text"
P state "About QylSim" | grep -Eq "image=[1-9][0-9]*x[1-9]" || fail "the About box shows no picture"
layout=$(P layout "About QylSim")
grep -E '^(overlap|clipped)' <<<"$layout" && fail "the About box is not laid out: $layout"
shot qylsim_about
P click "About QylSim" 1
wait_for 10 no_window "About QylSim" || fail "OK closes the About box"
P syscommand "Qor Simulator" 61536  # SC_CLOSE, as the close box
wait_for 15 no_window "Qor Simulator" || fail "QylSim closes"

# --- both wizards ------------------------------------------------------------
for prog in VorlaneFyx VorlaneQor; do
  echo "== $prog"
  # A returning user: the demo box was left ticked last time, so the
  # walk to the serial page is Enter alone.
  wine reg add "HKCU\\Software\\Tarvell\\$prog\\Settings" /v DEMOCheck /t REG_DWORD /d 1 /f >/dev/null 2>&1
  (cd "$bin" && wine "$prog.exe" >"$work/$prog.log" 2>&1; echo $? >"$work/$prog.rc") &
  pids+=($!)
  wait_for 30 has_window "Tarvell Flash Download Wizard" || fail "$prog: no sheet titled Tarvell Flash Download Wizard"
  wait_for 10 page_has "Welcome to the Tarvell Flash Download Wizard" || fail "$prog: welcome page"
  centred $(rect_of "Tarvell Flash") $(work_of "Tarvell Flash") ||
    fail "$prog: the sheet does not open centred on its screen: $(rect_of 'Tarvell Flash') in $(work_of 'Tarvell Flash')"
  shot "${prog}_01_welcome"
  watermark_shown "${prog}_01_welcome" $(rect_of "Tarvell Flash") || fail "$prog: no watermark on the welcome page"
  [ "$prog" = VorlaneFyx ] && { read -r l _ r _ <<<"$(rect_of 'Tarvell Flash')"; width96=$((r - l)); }
  [ "$prog" = VorlaneFyx ] && picture96=$(P state Tarvell | grep -o "id=1043 .*image=[0-9]*x[0-9]*" | grep -o "image=.*")
  check_page "$prog" || fail "$prog: the welcome page has no row"
  key "Tarvell Flash" Return
  wait_for 10 box_has "Do you want to Continue?" || fail "$prog: Enter on welcome asks whether to continue"
  P boxes | grep -q "buttons=6 7" || fail "$prog: the question has Yes and No"
  box_centred_on_sheet || fail "$prog: the question is not centred on the sheet"
  shot "${prog}_02_question"
  key "$prog" Return
  wait_for 10 page_has '"demo" mode' || fail "$prog: Enter for Yes shows the demo page"
  wait_for 5 no_box || fail "$prog: the question stays after Enter"
  P state Tarvell | grep -q 'id=1004 .*checked=1' || fail "$prog: the demo box is not ticked as left last time"
  focus_in_page || fail "$prog: the keyboard is not on the demo page after the question"
  shot "${prog}_03_demo"
  # Help beside the running wizard; the wizard stays usable by keyboard.
  key "Tarvell Flash" F1
  wait_for 10 has_window "Choose wizard mode" || fail "$prog: F1 opens the demo page's topic"
  shot "${prog}_04_help"
  # Enter on a push button that has the keyboard presses it, not Next: Help
  # clicked (the keyboard goes with the click), its window closed, Enter.
  P syscommand "Choose wizard mode" 61536
  wait_for 10 no_window "Choose wizard mode" || fail "$prog: the help window does not close"
  P click Tarvell 9
  wait_for 10 has_window "Choose wizard mode" || fail "$prog: Help opens the demo page's topic"
  P syscommand "Choose wizard mode" 61536
  wait_for 10 no_window "Choose wizard mode" || fail "$prog: the help window does not close"
  P focus Tarvell | grep -q "id=9 " || fail "$prog: the keyboard is not on Help after its click: $(P focus Tarvell)"
  key "Tarvell Flash" Return
  wait_for 10 has_window "Choose wizard mode" || fail "$prog: Enter on the focused Help does not open help"
  page_has '"demo" mode' || fail "$prog: Enter on the focused Help pressed Next"
  P syscommand "Choose wizard mode" 61536
  wait_for 10 no_window "Choose wizard mode" || fail "$prog: the help window does not close"
  # The keyboard back on the demo box (clicked twice, it stays ticked).
  P click Tarvell 1004; sleep 0.3; P click Tarvell 1004
  wait_for 5 eval 'P state Tarvell | grep -q "id=1004 .*checked=1"' || fail "$prog: the demo box is not ticked again"
  key "Tarvell Flash" Return
  wait_for 10 page_has "serial port is being used" || fail "$prog: Enter on the demo page shows the serial page"
  wait_for 20 has_window "Simulator" || fail "$prog: the demo simulator shows no window"
  P windows | grep "title=.*Simulator" | grep -q "minimised=1" || fail "$prog: the simulator is not minimised"
  # The simulator mapped its window and took the X focus: the sheet is activated again, as by its title bar.
  xdotool search --name "Tarvell Flash" windowactivate --sync >/dev/null 2>&1
  focus_in_page || fail "$prog: the keyboard is not on the serial page"
  shot "${prog}_05_serial"
  check_page "$prog" || fail "$prog: the serial page has no row"
  # Back and the way forward again: the keyboard follows each move.
  P click Tarvell 12323
  wait_for 10 page_has '"demo" mode' || fail "$prog: Back from the serial page"
  wait_for 5 focus_in_page || fail "$prog: after Back the keyboard is on nothing usable"
  check_page "$prog" || fail "$prog: the demo page has no row"
  key "Tarvell Flash" Return
  wait_for 10 page_has "serial port is being used" || fail "$prog: Enter on the demo page after Back"
  wait_for 5 focus_in_page || fail "$prog: after Next the keyboard is on nothing usable"
  key "Tarvell Flash" Return
  wait_for 10 page_has "tests your serial port" || fail "$prog: Enter on the serial page tests the port"
  wait_for 20 page_has "Serial communications OK" || fail "$prog: the serial test does not pass"
  wait_for 5 focus_in_page || fail "$prog: the keyboard stays on the hidden serial page"
  P windows | grep "title=.*Simulator" | grep -q "minimised=1" || fail "$prog: the simulator does not stay minimised"

  # The rest of the demo upgrade: each box answered by its default
  # answer (Yes, else OK), each page moved on with Next, the slave channel
  # 1 chosen on the versions page, Finish on the last.
  n=6 last="" seen_finish=0 end=$((SECONDS + 600)) checked="" waited=0
  : >"$out/${prog}_pages.txt"
  while has_window "Tarvell Flash Download Wizard"; do
    [ $SECONDS -ge $end ] && fail "$prog: the demo run did not end"
    boxes=$(P boxes)
    if [ -n "$boxes" ]; then
      if [ "$boxes" != "$last" ]; then shot "$(printf '%s_%02d_box' "$prog" $n)"; n=$((n + 1)); last=$boxes; fi
      box_centred_on_sheet || fail "$prog: the box is not centred on the sheet: $boxes"
      if grep -q "connect to the Master Boot loader" <<<"$boxes"; then
        # The box the connect page raises as it is shown stands over it, drawn.
        page_has "cycle the power" || fail "$prog: the power-cycle box stands over another page"
      fi
      if grep -q "buttons=.*6" <<<"$boxes"; then P answer 6; else P answer 1; fi
      sleep 0.5
      continue
    fi
    state=$(P state Tarvell)
    current=$(grep "^current page=" <<<"$state")
    if [ -n "$current" ] && ! grep -qF -- "$current" <<<"$checked"; then
      checked+="$current"$'\n'
      if check_page "$prog"; then continue; fi
    fi
    if [ $waited = 0 ] && in_boot_wait "$state"; then
      wait_row "$prog"
      continue
    fi
    sig=$(grep "^page" <<<"$state" | head -3)
    if [ "$sig" != "$last" ]; then
      sleep 0.5
      shot "$(printf '%s_%02d_page' "$prog" $n)"; n=$((n + 1)); last=$sig
    fi
    if grep -q "id=2001 .*checked=0" <<<"$state"; then
      P click Tarvell 2001
      sleep 0.3
    fi
    echo "$state" >>"$out/${prog}_pages.txt"
    if grep -q "id=12325 .*visible=1 enabled=1" <<<"$state"; then
      grep -q "Slave Channel(s) Upgraded:" <<<"$state" && seen_finish=1
      P click Tarvell 12325
    elif grep -q "id=12324 .*visible=1 enabled=1" <<<"$state"; then
      P click Tarvell 12324
    fi
    sleep 1
  done
  [ $seen_finish = 1 ] || fail "$prog: no finish page naming the upgraded slave channels"
  [ $waited = 1 ] || fail "$prog: the master's boot wait was not seen"
  grep -q "Channels done: CH01" "$out/${prog}_pages.txt" || fail "$prog: slave channel 1 was not done"
  wait_for 30 test -s "$work/$prog.rc" || fail "$prog: did not exit"
  [ "$(cat "$work/$prog.rc")" = 0 ] || fail "$prog: exit code $(cat "$work/$prog.rc")"
  wait_for 20 no_window "Simulator" || fail "$prog: the simulator stays after the wizard"
  grep "Upgraded" "$out/${prog}_pages.txt" | sort -u | sed 's/.*text=/  /'
done
# --- Cancel during a slave stream ------------------------------------------
# VorlaneFyx again, the slave channel 1 alone: Esc while CH01 streams. The
# counter and the line stand still while the question is open; after Yes the
# advice names CH01 as stopped with no channel finished, and the log holds
# the record the stream was held at, the same the page showed.
# This run keeps real time: sped up, the 50 records take about 4 s, less
# than the probe and the key may need on a loaded machine to reach the page,
# and the channel would end before the Esc (about 18 s at real time).
echo "== cancel during a slave stream"
prog=VorlaneFyx
logs() { cat "$WINEPREFIX"/drive_c/Tarvell/$prog/${prog}_Log_*.txt 2>/dev/null | tr -d '\r'; }
logged=$(logs | wc -c)  # the day's log holds the runs before: only this run's lines count
rm -f "$work/$prog.rc"
(cd "$bin" && VORLANE_SPEEDUP=1 wine "$prog.exe" >"$work/$prog.log" 2>&1; echo $? >"$work/$prog.rc") &
pids+=($!)
wait_for 30 page_has "Welcome to the Tarvell Flash Download Wizard" || fail "cancel run: welcome page"
end=$((SECONDS + 300)) asked=0
while [ $asked = 0 ]; do
  [ $SECONDS -ge $end ] && fail "cancel run: the slave stream was not reached"
  boxes=$(P boxes)
  if [ -n "$boxes" ]; then
    if grep -q "buttons=.*6" <<<"$boxes"; then P answer 6; else P answer 1; fi
    sleep 0.5
    continue
  fi
  state=$(P state Tarvell)
  if grep -q "id=2001 " <<<"$state"; then  # the versions page: Slave on CH01 only
    grep -q "id=1007 .*checked=1" <<<"$state" && { P click Tarvell 1007; sleep 0.3; continue; }
    grep -q "id=2001 .*checked=0" <<<"$state" && { P click Tarvell 2001; sleep 0.3; continue; }
    grep -q "id=1008 .*checked=0" <<<"$state" && { P click Tarvell 1008; sleep 0.3; continue; }
  fi
  if [[ $(grep -o "text=Hex-records: *[0-9]*" <<<"$state" | grep -o "[0-9]*$") -ge 2 ]] 2>/dev/null; then
    key "Tarvell Flash" Escape
    wait_for 10 box_has "Quitting during the download" || fail "cancel run: Esc during the stream asks nothing"
    first=$(P state Tarvell | grep -o "text=Hex-records: *[0-9]*/[0-9]*")
    shot cancel_stream_question
    sleep 3
    again=$(P state Tarvell | grep -o "text=Hex-records: *[0-9]*/[0-9]*")
    [ "$first" = "$again" ] || fail "cancel run: the stream went on behind the question: $first, then $again"
    P answer 6
    wait_for 10 box_has "The upgrade is incomplete" || fail "cancel run: no advice after Yes"
    advice=$(P boxes)
    shot cancel_stream_advice
    grep -q "CH01 was stopped before its slave application was complete and will not run it; channels finished: none" \
      <<<"$advice" || fail "cancel run: the advice does not tell what the line saw: $advice"
    P state Tarvell | grep -q "All Slave Downloads Complete" && fail "cancel run: the page says the downloads completed"
    P answer 1
    asked=1
    continue
  fi
  grep -q "id=12324 .*visible=1 enabled=1" <<<"$state" && P click Tarvell 12324
  sleep 0.7
done
wait_for 30 test -s "$work/$prog.rc" || fail "cancel run: the wizard did not exit"
n=$(grep -o "[0-9]*/" <<<"$first" | tr -d /) total=$(grep -o "/[0-9]*" <<<"$first" | tr -d /)
log=$(logs | tail -c +$((logged + 1)))
grep -q "Record stream held at line $n of $total" <<<"$log" || fail "cancel run: the log holds no hold at record $n: $(grep -a 'held\|Cancelled' <<<"$log")"
grep -q "Cancelled by the operator on the page .*CH01, step 11 (STEP_STREAM), record $n of $total: the upgrade is incomplete" <<<"$log" ||
  fail "cancel run: the log's cancel line does not name record $n: $(grep -a Cancelled <<<"$log")"
grep -q "Record stream resumed" <<<"$log" && fail "cancel run: the stream was resumed after Yes"
echo "  held at record $n of $total: counter, box and log agree"

# --- 144 dpi -------------------------------------------------------------------
# The screen at 144 dpi (LogPixels): the sheet, its header band and its
# pictures grow half as large again with the text; pictured page by page.
echo "== 144 dpi"
for key in 'HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
  wine reg add "$key" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
done
wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
prog=VorlaneFyx
wine reg add "HKCU\\Software\\Tarvell\\$prog\\Settings" /v DEMOCheck /t REG_DWORD /d 1 /f >/dev/null 2>&1
rm -f "$work/$prog.rc"
(cd "$bin" && wine "$prog.exe" >"$work/$prog.log" 2>&1; echo $? >"$work/$prog.rc") &
pids+=($!)
wait_for 30 page_has "Welcome to the Tarvell Flash Download Wizard" || fail "144 dpi: welcome page"
sleep 1
shot dpi144_01_welcome
watermark_shown dpi144_01_welcome $(rect_of "Tarvell Flash") || fail "144 dpi: no watermark on the welcome page"
read -r l _ r _ <<<"$(rect_of 'Tarvell Flash')"
width=$((r - l))
[ $((width * 100 / width96)) -ge 140 ] || fail "144 dpi: the sheet is $width pixels wide, at 96 dpi $width96"
picture=$(P state Tarvell | grep -o "id=1043 .*image=[0-9]*x[0-9]*" | grep -o "image=.*")
w0=$(sed 's/image=\([0-9]*\)x.*/\1/' <<<"$picture96") w1=$(sed 's/image=\([0-9]*\)x.*/\1/' <<<"$picture")
[ "${w0:-0}" -gt 0 ] && [ "${w1:-0}" -gt 0 ] && [ $((w1 * 100 / w0)) -ge 140 ] ||
  fail "144 dpi: the welcome picture is $picture, at 96 dpi $picture96"
key "Tarvell Flash" Return
wait_for 10 box_has "Do you want to Continue?" || fail "144 dpi: no question"
sleep 0.5
shot dpi144_02_question
key "$prog" Return
wait_for 10 page_has '"demo" mode' || fail "144 dpi: the demo page"
sleep 1
shot dpi144_03_demo
key "Tarvell Flash" F1
wait_for 10 has_window "Choose wizard mode" || fail "144 dpi: F1"
sleep 1
shot dpi144_04_help
P syscommand "Choose wizard mode" 61536
key "Tarvell Flash" Return
wait_for 10 page_has "serial port is being used" || fail "144 dpi: the serial page"
sleep 1
shot dpi144_05_serial
P click Tarvell 2
wait_for 10 box_has "Are you sure" || fail "144 dpi: Cancel asks nothing"
P answer 6
wait_for 30 test -s "$work/$prog.rc" || fail "144 dpi: the wizard did not exit"
for key in 'HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
  wine reg add "$key" /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
done
wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
echo "  sheet $width96 -> $width pixels wide, welcome $picture96 -> $picture"

# --- COM7 --------------------------------------------------------------------
# A USB adapter on COM7 (here the instrument of qylsim-pty on a pty that
# COM7 is mapped to): the serial page lists it beside COM1 to COM6, which
# lead nowhere, proposes it, and the test page reaches the instrument on it.
if [ -x "$qylsimpty" ]; then
  echo "== COM7"
  "$qylsimpty" --link "$work/com7" >"$work/pty.txt" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$work/pty.txt" ] && break; sleep 0.1; done
  dev=$(head -1 "$work/pty.txt")
  case $dev in /dev/pts/*) ;; *) fail "COM7: qylsim-pty gave no terminal: $dev" ;; esac
  wine reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "$dev" /f >/dev/null 2>&1
  wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
  wine reg query 'HKLM\Software\Wine\Ports' >/dev/null 2>&1
  [ "$(readlink "$WINEPREFIX/dosdevices/com7")" = "$dev" ] || fail "COM7 leads to $(readlink "$WINEPREFIX/dosdevices/com7"), not $dev"
  prog=VorlaneFyx
  wine reg add "HKCU\\Software\\Tarvell\\$prog\\Settings" /v DEMOCheck /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wine reg add "HKCU\\Software\\Tarvell\\$prog\\Settings" /v COMCheck /t REG_DWORD /d 0 /f >/dev/null 2>&1
  rm -f "$work/$prog.rc"
  (cd "$bin" && wine "$prog.exe" >"$work/$prog.log" 2>&1; echo $? >"$work/$prog.rc") &
  pids+=($!)
  wait_for 30 page_has "Welcome to the Tarvell Flash Download Wizard" || fail "COM7: welcome page"
  key "Tarvell Flash" Return
  wait_for 10 box_has "Do you want to Continue?" || fail "COM7: no question on the welcome page"
  key "$prog" Return
  wait_for 10 page_has '"demo" mode' || fail "COM7: the demo page"
  P state Tarvell | grep -q 'id=1004 .*checked=0' || fail "COM7: the demo box is ticked"
  key "Tarvell Flash" Return
  wait_for 10 page_has "serial port is being used" || fail "COM7: the serial page"
  state=$(P state Tarvell)
  shot COM7_serial
  for id in 1000 1001 1002 1003 1004 1005; do
    grep -q "id=$id .*enabled=0" <<<"$state" || fail "COM7: COM$((id - 999)) leads nowhere but is offered"
  done
  grep -q "id=1050 .*enabled=1 checked=1 text=Other:" <<<"$state" || fail "COM7: the other port is not proposed: $(grep 'id=105' <<<"$state")"
  grep -q "id=1051 .*text=COM7$" <<<"$state" || fail "COM7: the other port is not COM7"
  grep -q "id=1052 .*text=Listed: COM7" <<<"$state" || fail "COM7: the page does not list COM7"
  key "Tarvell Flash" Return
  wait_for 10 page_has "tests your serial port" || fail "COM7: Enter on the serial page"
  wait_for 40 page_has "Serial communications OK" || fail "COM7: the instrument on COM7 does not answer: $(P state Tarvell | grep 'id=1006')"
  shot COM7_test
  P click Tarvell 2
  wait_for 10 box_has "Are you sure" || fail "COM7: Cancel asks nothing"
  P answer 6
  wait_for 30 test -s "$work/$prog.rc" || fail "COM7: the wizard did not exit"
  echo "  COM7 listed, proposed and answering"
else
  echo "== COM7: skipped, no qylsim-pty (build the Linux side first)"
fi
echo "1 passed, 0 failed"
