#!/usr/bin/env bash
# The installer under Wine: a silent install puts the programs, the help and
# the tools in Program Files with Start-menu entries; the installed wizard
# runs a demo upgrade with the installed simulator; the uninstaller leaves
# nothing behind in Program Files, the Start menu or the uninstall list.
#   installer_test.sh SETUP.EXE
set -uo pipefail
setup=$1
work=$(mktemp -d)
trap 'WINEPREFIX=$work/prefix wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; find "$WINEPREFIX/drive_c" -maxdepth 3 -iname "*tarvell*" 2>/dev/null; cat "$work/setup.log" 2>/dev/null | tail -5; exit 1; }
export WINEPREFIX=$work/prefix WINEDEBUG=-all VORLANE_SPEEDUP=20
unset DISPLAY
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
c=$WINEPREFIX/drive_c
dir="$c/Program Files/Tarvell/Vorlane"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarvell Vorlane"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TarvellVorlane'

wine "$setup" /S >"$work/setup.log" 2>&1 || fail "setup exit code $?"
for f in VorlaneFyx.exe VorlaneQor.exe QylSim.exe vorlane-pack.exe vorlane-fwgen.exe vorlane-records.exe Uninstall.exe help/topic98.html help/topic101.html; do
  [ -f "$dir/$f" ] || fail "not installed: $f"
done
for l in "Tarvell Flash Download Wizard (Fyx)" "Tarvell Flash Download Wizard (Qor)" QylSim Help Uninstall; do
  [ -f "$menu/$l.lnk" ] || fail "no Start-menu entry: $l"
done
wine reg query "$key" /v UninstallString >/dev/null 2>&1 || fail "not in the uninstall list"
echo "installed: $(ls "$dir" | tr '\n' ' ')"

# The installed wizard with the installed simulator beside it.
for prog in VorlaneFyx VorlaneQor; do
  wine "C:\\Program Files\\Tarvell\\Vorlane\\$prog.exe" --headless --demo --master --slave 1,31 --unattended --yes \
    >"$work/$prog.out" 2>&1
  rc=$?
  [ $rc = 0 ] || { tail -20 "$work/$prog.out"; fail "installed $prog: exit code $rc"; }
  grep -q "Slave Channel(s) Upgraded:" "$work/$prog.out" || { tail -20 "$work/$prog.out"; fail "installed $prog: no summary"; }
  echo "installed $prog: $(grep -m1 "Slave Channel(s) Upgraded:" "$work/$prog.out" | tr -d '\r')"
done

# Each run left its record: the installed vorlane-records lists both.
wine "C:\\Program Files\\Tarvell\\Vorlane\\vorlane-records.exe" list --result upgraded >"$work/records.out" 2>&1 ||
  { cat "$work/records.out"; fail "installed vorlane-records: exit code $?"; }
for prog in VorlaneFyx VorlaneQor; do
  grep -q "$prog .*upgraded" "$work/records.out" || { cat "$work/records.out"; fail "no record of the $prog run"; }
done

# The uninstaller copies itself away and removes the folder: wait for it.
wine "C:\\Program Files\\Tarvell\\Vorlane\\Uninstall.exe" /S >"$work/uninstall.log" 2>&1
for _ in $(seq 120); do [ -e "$dir" ] || break; sleep 0.5; done
[ -e "$dir" ] && fail "left in Program Files: $(cd "$dir" && find . | tr '\n' ' ')"
[ -e "$c/Program Files/Tarvell" ] && fail "left the empty Tarvell folder"
[ -e "$menu" ] && fail "left Start-menu entries"
wine reg query "$key" >/dev/null 2>&1 && fail "left in the uninstall list"
echo "1 passed, 0 failed"
