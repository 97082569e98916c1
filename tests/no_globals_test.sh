#!/usr/bin/env bash
# The game keeps its state in its engine's game context, so two games can run
# side by side: no thread_local in the game's folders, and no writable object
# of static storage (a global, a class static, a function's static) in the
# game's libraries. Usage: no_globals_test.sh SOURCE_DIR LIBRARY...
set -euo pipefail
src=$1
shift
status=0

folders=()
for f in account app audio board content core match play scenes tutorial ui; do
  [ -d "$src/$f" ] && folders+=("$src/$f")
done
if grep -rn --include='*.h' --include='*.cpp' -w thread_local "${folders[@]}"; then
  echo "thread_local in the game: keep the state in the engine's game context (Engine::context)" >&2
  status=1
fi

# Objects in sections that are written at run time (.bss, .data, and their
# thread-local twins); read-only data after relocation (.data.rel.ro) is fine.
# The compiler's and sanitizers' own objects start with "__" or ".".
found=$(objdump -t -C "$@" | awk -F '\t' '
  NF >= 2 {
    n = split($1, left, /[ \t]+/)
    section = left[n]
    flags = substr($1, 18, 7)
    if (section !~ /^\.(bss|data|tbss|tdata)([.]|$)/ || section ~ /^\.data\.rel\.ro/ || flags ~ /[dfF]/) next
    name = $2
    sub(/^[0-9a-f]+[ \t]+/, "", name)
    sub(/^\.hidden[ \t]+/, "", name)
    if (name ~ /^(__|\.|DW\.ref\.)/ || name ~ /^guard variable/) next
    print name
  }' | sort -u)
if [ -n "$found" ]; then
  echo "$found"
  echo "writable globals in the game's libraries: make them constexpr, or keep them in the engine's game context" >&2
  status=1
fi
exit $status
