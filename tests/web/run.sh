#!/usr/bin/env bash
# Runs the browser build's end-to-end tests (a level played by touch, a new
# release replacing an installed one, screens of other shapes, the first load on
# a slow network, then the flows around it) in Debian's Chromium (installed
# here when missing), with playwright-core from npm; nothing downloads a browser.
# Usage: tests/web/run.sh [SITE_DIR]  (build-web/site by default, see scripts/web.sh);
# $BLOOMCHAIN_SIM names the simulator that records the replay (build/bloomchain-sim by default).
set -euo pipefail
if [ -n "${BLOOMCHAIN_SIM:-}" ]; then BLOOMCHAIN_SIM=$(realpath "$BLOOMCHAIN_SIM"); export BLOOMCHAIN_SIM; fi
site=()
if [ $# -gt 0 ]; then site=("$(realpath "$1")"); fi
cd "$(dirname "$0")"
../../scripts/deps.sh chromium nodejs
command -v npm >/dev/null || ../../scripts/deps.sh npm
command -v npm >/dev/null || { echo "tests/web: npm is missing" >&2; exit 1; }
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [ ! -d node_modules/playwright-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
node e2e.mjs "${site[@]}"
node golden.mjs "${site[@]}"
node update.mjs "${site[@]}"
node screen.mjs "${site[@]}"
node load.mjs "${site[@]}"
node flows.mjs "${site[@]}"
exec node remote.mjs "${site[@]}"
