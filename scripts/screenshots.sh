#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Pictures of the program for people: the main window at its first-run size
# after a scan of Debian's engines in /usr/games, its row menu, the export
# dialog, stockfish's options dialog and the grid with sample rows (light and
# dark palettes), as PNG files.
#   scripts/screenshots.sh [FOLDER]     (default: screenshots/)
# The windows are drawn on Qt's offscreen platform, so no display is needed,
# on a screen of 1600 by 1000 pixels.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-screenshots}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
scripts/setup.sh
BUILD_TARGETS="test_shell scripted_engine" scripts/build.sh -DROOKWELL_GUI=ON
SCREEN=$(mktemp --suffix=.json)
trap 'rm -f "$SCREEN"' EXIT
echo '{"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1600, "height": 1000,
  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]}' >"$SCREEN"
QT_QPA_PLATFORM="offscreen:configfile=$SCREEN" RW_SHELL_SCREENSHOTS="$OUT" \
  build/tests/test_shell --gtest_filter='MainWindowTest.ScreenshotsOfDebianEngines:DViewShotTest.*:DViewTest.PaintsRows*'
ls -l "$OUT"/*.png
