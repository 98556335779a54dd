#!/usr/bin/env bash
# Pictures of the program for people: the main window after a scan of
# Debian's engines in /usr/games, stockfish's options dialog and the grid with
# sample rows (light and dark palettes), as PNG files.
#   scripts/screenshots.sh [FOLDER]     (default: screenshots/)
# The windows are drawn on Qt's offscreen platform, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-screenshots}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
scripts/setup.sh
BUILD_TARGETS="test_shell scripted_engine" scripts/build.sh -DROOKWELL_GUI=ON
QT_QPA_PLATFORM=offscreen RW_SHELL_SCREENSHOTS="$OUT" \
  build/tests/test_shell --gtest_filter='MainWindowTest.ScreenshotsOfDebianEngines:DViewShotTest.*:DViewTest.PaintsRows*'
ls -l "$OUT"/*.png
