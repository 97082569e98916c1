#!/usr/bin/env bash
# Makes docs/first-minute.png: a new player's first minute side by side (the
# start screen, the map, level 1, a long chain held, the win), from the
# desktop game's offscreen screenshots that the desktop tests save.
# Usage: scripts/sheet.sh [BUILD_DIR]   (default: build, made by scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target bc_sheet bc_sdl_tests >/dev/null
shots="$build/screenshots"
"$build/bc_sdl_tests" --gtest_filter='Desktop.NewPlayerPlaysLevelOneToTheWinPopup:Screenshots.*:Desktop.TheFirstMinute*' \
  >/dev/null
"$build/bc_sheet" docs/first-minute.png 800 \
  "1 Start=$shots/start.png" "2 Map=$shots/map.png" "3 Level 1=$shots/level_one.png" \
  "4 A long chain=$shots/level_long_chain.png" "5 The win=$shots/win_popup.png"
echo "docs/first-minute.png"
