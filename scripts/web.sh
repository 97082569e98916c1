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
scripts/deps.sh emscripten librsvg2-bin fonts-dejavu-core fonttools brotli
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
# DejaVu Sans from fonts-dejavu-core, with its licence, cut to the letters the
# game writes and a player may type (Latin, the common punctuation): about 30 KB
# of its 760 KB. Letters outside it are drawn in the browser's own sans-serif.
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
if [ ! -f "$site/DejaVuSans.ttf" ] || [ "$font" -nt "$site/DejaVuSans.ttf" ] || [ "$0" -nt "$site/DejaVuSans.ttf" ]; then
  pyftsubset "$font" --unicodes="U+0020-007E,U+00A0-017F,U+2013-2014,U+2018-201D,U+2022,U+2026,U+20AC" \
    --layout-features=kern,liga --no-hinting --output-file="$site/DejaVuSans.ttf.tmp" 2>/dev/null
  # Every printable ASCII letter (all the game's own texts) must be in the cut (Debian's Python, beside pyftsubset).
  /usr/bin/python3 -c 'import sys; from fontTools.ttLib import TTFont
cmap = TTFont(sys.argv[1]).getBestCmap(); gone = [chr(c) for c in range(0x20, 0x7f) if c not in cmap]
sys.exit("the cut font lacks " + "".join(gone) if gone else 0)' "$site/DejaVuSans.ttf.tmp"
  mv "$site/DejaVuSans.ttf.tmp" "$site/DejaVuSans.ttf"
fi
cp -p /usr/share/doc/fonts-dejavu-core/copyright "$site/DejaVuSans-LICENSE.txt"
hash=$(cd "$site" && cat bloomchain.js bloomchain.wasm bloomchain.data index.html manifest.webmanifest | sha256sum | cut -c1-16)
sed "s/@BUILD_HASH@/$hash/" web/sw.js > "$site/sw.js.tmp" && mv "$site/sw.js.tmp" "$site/sw.js"
wasm_bytes=$(stat -c %s "$site/bloomchain.wasm")
sed -e "s/@BUILD_HASH@/$hash/g" -e "s/@WASM_BYTES@/$wasm_bytes/g" "$site/index.html" > "$site/index.html.tmp" &&
  mv "$site/index.html.tmp" "$site/index.html"
# Brotli copies beside the files a first start fetches, for scripts/serve.py
# (about a quarter smaller than gzip for the wasm); remade when older than their file.
for f in index.html sw.js bloomchain.js bloomchain.wasm bloomchain.data DejaVuSans.ttf manifest.webmanifest icon.svg; do
  if [ ! -f "$site/$f.br" ] || [ "$site/$f" -nt "$site/$f.br" ]; then
    brotli -q 11 -f -o "$site/$f.br.tmp" "$site/$f" && touch -r "$site/$f" "$site/$f.br.tmp" && mv "$site/$f.br.tmp" "$site/$f.br"
  fi
done

if [ "$serve" = 1 ]; then
  port=${BLOOMCHAIN_WEB_PORT:-8080}
  exec python3 scripts/serve.py "$site" --port "$port"
fi
