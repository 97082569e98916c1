#!/usr/bin/env bash
# Builds the browser version with Debian's emscripten into build-web/; the page
# to serve is build-web/site/. With --serve it then serves the page on
# 127.0.0.1 ($BLOOMCHAIN_WEB_PORT, 8080 by default) and prints the address.
# Usage: scripts/web.sh [--serve] [cmake options ...]
set -euo pipefail
cd "$(dirname "$0")/.."
serve=0
if [ "${1:-}" = "--serve" ]; then
  serve=1
  shift
fi
scripts/deps.sh emscripten librsvg2-bin fonts-dejavu-core
export NODE_PATH=/usr/share/nodejs  # the optimiser's JavaScript modules
emcmake cmake -S web -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build-web >&2
site=build-web/site
mkdir -p "$site"
for f in bloomchain.js bloomchain.wasm bloomchain.data index.html manifest.webmanifest icon.svg; do
  cp -p "build-web/$f" "$site/$f"
done
for size in 192 512; do
  if [ ! -f "$site/icon-$size.png" ] || [ web/icon.svg -nt "$site/icon-$size.png" ]; then
    rsvg-convert -w "$size" -h "$size" web/icon.svg -o "$site/icon-$size.png"
  fi
done
# DejaVu Sans from fonts-dejavu-core, with its licence.
cp -p /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$site/DejaVuSans.ttf"
cp -p /usr/share/doc/fonts-dejavu-core/copyright "$site/DejaVuSans-LICENSE.txt"
hash=$(cd "$site" && cat bloomchain.js bloomchain.wasm bloomchain.data index.html manifest.webmanifest | sha256sum | cut -c1-16)
sed "s/@BUILD_HASH@/$hash/" web/sw.js > "$site/sw.js.tmp" && mv "$site/sw.js.tmp" "$site/sw.js"
sed "s/@BUILD_HASH@/$hash/g" "$site/index.html" > "$site/index.html.tmp" && mv "$site/index.html.tmp" "$site/index.html"

if [ "$serve" = 1 ]; then
  port=${BLOOMCHAIN_WEB_PORT:-8080}
  exec python3 scripts/serve.py "$site" --port "$port"
fi
