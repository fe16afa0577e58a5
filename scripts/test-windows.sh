#!/usr/bin/env bash
# The Windows build and its tests under Wine: cross-built with MinGW-w64,
# run in a Wine prefix inside the build tree with one persistent wineserver.
# Every COM port of the prefix is mapped explicitly (to /dev/null, or by a
# test to its own pseudo-terminal): no test ever reaches a real serial port.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset windows >/dev/null
# The prefix is made and its ports mapped before the build: the build lists
# each test binary's tests under Wine, and many Wine starts racing to make a
# fresh prefix can fail one of them.
export WINEPREFIX="$PWD/build-windows/wineprefix" WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
for n in 1 2 3 4 5 6 7 8; do
  wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d /dev/null /f >/dev/null 2>&1
done
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# The device links follow the mapping once Wine's services are up again.
wine reg query 'HKLM\Software\Wine\Ports' >/dev/null 2>&1
for n in 1 2 3 4 5 6 7 8; do
  link=$(readlink "$WINEPREFIX/dosdevices/com$n" || true)
  if [ -n "$link" ] && [ "$link" != /dev/null ]; then
    echo "COM$n of the Wine prefix leads to $link: refusing to run" >&2
    exit 1
  fi
done
cmake --build --preset windows
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
ctest --preset windows -j "$jobs" "$@"
