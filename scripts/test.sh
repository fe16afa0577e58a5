#!/usr/bin/env bash
# Builds everything and runs every test. This is what CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
ctest --test-dir build --output-on-failure -j "$jobs" "$@"
# The same source built for Windows, its tests under Wine.
bash scripts/test-windows.sh
