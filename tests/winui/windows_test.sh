#!/usr/bin/env bash
# The native windows under Wine on a virtual X server, as a person uses them:
# QylSim.exe's dialog and its About box from the real system menu, then for
# both wizards the walk by Enter alone (welcome, Yes in the question box,
# the demo page, the serial page) with the help window beside the running
# wizard and the minimised simulator the wizard started, and a
# whole demo upgrade through the windows to the finish page. Every page, box,
# the help and the simulator are pictured in OUT (PNG of the X screen).
#   windows_test.sh BIN UIPROBE OUT
set -uo pipefail
bin=$1 probe=$2 out=$3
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
for n in 1 2 3 4 5 6 7 8; do
  wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d /dev/null /f >/dev/null 2>&1
done
wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
wine reg query 'HKLM\Software\Wine\Ports' >/dev/null 2>&1
for n in 1 2 3 4 5 6 7 8; do
  link=$(readlink "$WINEPREFIX/dosdevices/com$n" || true)
  [ -z "$link" ] || [ "$link" = /dev/null ] || fail "COM$n of the prefix leads to $link"
done

P() { wine "$probe" "$@" 2>/dev/null | tr -d '\r'; }
shot() { xwd -root -silent | convert xwd:- "$out/$1.png"; }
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
  shot "${prog}_01_welcome"
  key "Tarvell Flash" Return
  wait_for 10 box_has "Do you want to Continue?" || fail "$prog: Enter on welcome asks whether to continue"
  P boxes | grep -q "buttons=6 7" || fail "$prog: the question has Yes and No"
  shot "${prog}_02_question"
  key "$prog" Return
  wait_for 10 page_has '"demo" mode' || fail "$prog: Enter for Yes shows the demo page"
  wait_for 5 no_box || fail "$prog: the question stays after Enter"
  P state Tarvell | grep -q 'id=1004 .*checked=1' || fail "$prog: the demo box is not ticked as left last time"
  focus_in_page || fail "$prog: the keyboard is not on the demo page after the question"
  shot "${prog}_03_demo"
  # Help beside the running wizard; the wizard stays usable by keyboard.
  P click Tarvell 9
  wait_for 10 has_window "Choose wizard mode" || fail "$prog: Help opens the demo page's topic"
  shot "${prog}_04_help"
  key "Tarvell Flash" Return
  wait_for 10 page_has "serial port is being used" || fail "$prog: Enter on the demo page shows the serial page"
  wait_for 20 has_window "Simulator" || fail "$prog: the demo simulator shows no window"
  P windows | grep "title=.*Simulator" | grep -q "minimised=1" || fail "$prog: the simulator is not minimised"
  # The simulator mapped its window and took the X focus: the sheet is activated again, as by its title bar.
  xdotool search --name "Tarvell Flash" windowactivate --sync >/dev/null 2>&1
  focus_in_page || fail "$prog: the keyboard is not on the serial page"
  shot "${prog}_05_serial"
  key "Tarvell Flash" Return
  wait_for 10 page_has "tests your serial port" || fail "$prog: Enter on the serial page tests the port"
  wait_for 20 page_has "Serial communications OK" || fail "$prog: the serial test does not pass"
  wait_for 5 focus_in_page || fail "$prog: the keyboard stays on the hidden serial page"
  P windows | grep "title=.*Simulator" | grep -q "minimised=1" || fail "$prog: the simulator does not stay minimised"

  # The rest of the demo upgrade: each box answered by its default
  # answer (Yes, else OK), each page moved on with Next, the slave channel
  # 1 chosen on the versions page, Finish on the last.
  n=6 last="" seen_finish=0 end=$((SECONDS + 420))
  : >"$out/${prog}_pages.txt"
  while has_window "Tarvell Flash Download Wizard"; do
    [ $SECONDS -ge $end ] && fail "$prog: the demo run did not end"
    boxes=$(P boxes)
    if [ -n "$boxes" ]; then
      if [ "$boxes" != "$last" ]; then shot "$(printf '%s_%02d_box' "$prog" $n)"; n=$((n + 1)); last=$boxes; fi
      if grep -q "buttons=.*6" <<<"$boxes"; then P answer 6; else P answer 1; fi
      sleep 0.5
      continue
    fi
    state=$(P state Tarvell)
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
  grep -q "Channels done: CH01" "$out/${prog}_pages.txt" || fail "$prog: slave channel 1 was not done"
  wait_for 30 test -s "$work/$prog.rc" || fail "$prog: did not exit"
  [ "$(cat "$work/$prog.rc")" = 0 ] || fail "$prog: exit code $(cat "$work/$prog.rc")"
  wait_for 20 no_window "Simulator" || fail "$prog: the simulator stays after the wizard"
  grep "Upgraded" "$out/${prog}_pages.txt" | sort -u | sed 's/.*text=/  /'
done
echo "1 passed, 0 failed"
