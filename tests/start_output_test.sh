#!/usr/bin/env bash
# ./start without a display on a machine that lacks packages: apt-get's
# progress must not reach standard output, which carries only the
# simulator's JSON lines. apt-get and dpkg-query are stand-ins here that
# report every package missing and print progress as the real ones do.
# Usage: tests/start_output_test.sh BUILD_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
cat > "$fake/dpkg-query" <<'SH'
#!/bin/sh
echo "dpkg-query: no packages found matching $*" >&2
exit 1
SH
cat > "$fake/apt-get" <<'SH'
#!/bin/sh
echo "Reading package lists... Done"
echo "Setting up fake-package (1.0) ..."
SH
cp "$fake/apt-get" "$fake/sudo"
chmod +x "$fake"/*
out="$fake/out.txt"
(cd "$src" && env -u DISPLAY -u WAYLAND_DISPLAY PATH="$fake:$PATH" ./start --level 1 --seed 3 --max-moves 2 >"$out" 2>/dev/null)
[ -s "$out" ] || { echo "start printed nothing"; exit 1; }
python3 - "$out" <<'PY'
import json, sys
lines = open(sys.argv[1]).read().splitlines()
for n, line in enumerate(lines, 1):
    try:
        json.loads(line)
    except ValueError:
        sys.exit(f"standard output line {n} is not JSON: {line[:80]}")
print(f"{len(lines)} JSON lines")
PY
