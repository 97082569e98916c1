#!/usr/bin/env bash
# Runs a command with a PostgreSQL of its own: a cluster made in a temporary
# folder, reached through a socket there (no TCP port), removed afterwards.
# The command finds it in BC_TEST_PG (a libpq connection address).
# As root the cluster runs as the unprivileged user "nobody" (PostgreSQL refuses root).
set -euo pipefail
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "PostgreSQL is not installed (scripts/deps.sh postgresql)" >&2; exit 1; }
dir=$(mktemp -d /tmp/bc-pg.XXXXXX)
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$dir"
  as=(runuser -u nobody --)
fi
stop() {
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop EXIT
"${as[@]}" "$bin/initdb" -D "$dir/data" -U bc --auth=trust -E UTF8 --no-sync >/dev/null
"${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -o "-k $dir -c listen_addresses='' -c fsync=off -c max_connections=200" start >/dev/null
export BC_TEST_PG="postgresql:///postgres?host=$dir&user=bc"
"$@"
