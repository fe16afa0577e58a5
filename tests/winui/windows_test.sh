#!/usr/bin/env bash
# The native windows under Wine on a virtual X server, as a person uses them:
# QylSim.exe's dialog and its About box from the real system menu, then for
# both wizards the walk by Enter alone (welcome, Yes in the question box,
# the demo page, the serial page) with the help window beside the running
# wizard and the minimised simulator the wizard started, and a
# whole demo upgrade through the windows to the finish page. Every page, box,
# the help and the simulator are pictured in OUT (PNG of the X screen).
#   windows_test.sh BIN UIPROBE OUT [QYLSIMPTY]
set -uo pipefail
bin=$1 probe=$2 out=$3 qylsimpty=${4:-}
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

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
  for id in $(xdotool search --onlyvisible --name '^(VorlaneFyx|VorlaneQor|QylSim)$' 2>/dev/null); do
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
# centred A... B...: the centre of rectangle A within 3 pixels of B's.
centred() {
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
box_centred_on_sheet() { centred $(box_rect) $(rect_of "Tarvell Flash"); }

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
# check_page PROG: the row of the page now shown.
check_page() {
  local prog=$1 state row shows help question
  state=$(P state Tarvell)
  for row in "${pages_table[@]}"; do
    shows=${row%%|*} help=${row#*|}; question=${help#*|}; help=${help%%|*}
    grep "^page" <<<"$state" | grep -q -- "$shows" || continue
    # Keys in a keep-alive wait are held back (a Cancel is taken after it):
    # the row is read once the page takes input.
    if [ $waited = 0 ] && in_boot_wait "$state"; then wait_row "$prog"; fi
    wait_for 60 not_waiting || fail "$prog: the page showing '$shows' stays in its wait"
    wait_for 5 focus_in_page || fail "$prog: on the page showing '$shows' the keyboard is on nothing usable: $(P focus Tarvell)"
    key "Tarvell Flash" F1
    wait_for 10 has_window "$help" || fail "$prog: F1 on the page showing '$shows' does not open '$help'"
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
    P boxes | grep -Eq -- "$question" || fail "$prog: Esc on the page showing '$shows' asks $(P boxes)"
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

# --- the simulator's own windows -------------------------------------------
(cd "$bin" && wine QylSim.exe >"$work/sim.log" 2>&1) &
pids+=($!)
wait_for 30 has_window "Qor Simulator" || fail "QylSim shows no dialog"
P state "Qor Simulator" | grep -q "text=About" || fail "the dialog has no About button"
shot qylsim_dialog
key "Qor Simulator" alt+space
sleep 1
shot qylsim_system_menu
xdotool key Escape
P syscommand "Qor Simulator" 16  # the system menu's About entry
wait_for 10 has_window "About QylSim" || fail "About QylSim from the system menu"
P state "About QylSim" | grep -q "QylSim Version" || fail "About box text"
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
echo "== cancel during a slave stream"
prog=VorlaneFyx
logs() { cat "$WINEPREFIX"/drive_c/Tarvell/$prog/${prog}_Log_*.txt 2>/dev/null | tr -d '\r'; }
logged=$(logs | wc -c)  # the day's log holds the runs before: only this run's lines count
rm -f "$work/$prog.rc"
(cd "$bin" && wine "$prog.exe" >"$work/$prog.log" 2>&1; echo $? >"$work/$prog.rc") &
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
  if [[ $(grep -o "text=Hex-records: *[0-9]*" <<<"$state" | grep -o "[0-9]*$") -ge 5 ]] 2>/dev/null; then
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
