#!/usr/bin/env bash
# The main job: the upgrade wizard in demo mode against the instrument
# simulator. With a display it opens the wizard window; without one it runs
# the same pages in the terminal (a demo upgrade of the master and CH 01).
# Usage: scripts/demo.sh [VorlaneFyx|VorlaneQor] [wizard options...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
program=VorlaneFyx
if [ $# -gt 0 ] && [[ "$1" == Vorlane* ]]; then
  program=$1
  shift
fi
exe=build/bin/$program
if [ ! -x "$exe" ]; then
  echo "The wizard is not built yet ($exe)." >&2
  exit 1
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe" --demo "$@"
else
  # The terminal run: master and CH 01, every box answered with its safe
  # default. Pauses and time-outs keep their real length unless the user
  # sets VORLANE_SPEEDUP.
  if [ -z "${VORLANE_SPEEDUP:-}" ]; then
    echo "A demo upgrade of the master and CH 01 takes about a minute and a half." >&2
  fi
  exec "$exe" --headless --demo --master --slave 1 --unattended --yes "$@"
fi
