#!/usr/bin/env bash
# Runs a command (a Windows test exe under Wine, or the whole Wine test loop) with the peers the
# database tests talk to:
#   - a private ODBC driver registry (ODBCSYSINI): the FreeTDS driver registered under the name
#     "ODBC Driver 17 for SQL Server" and the SQLite driver as "SQLite3"; ODBCINI empty;
#   - an empty FreeTDS configuration (FREETDSCONF), so /etc/freetds and ~/.freetds.conf stay out;
#   - the TDS test server (tds_server.py) on 127.0.0.1, answering from a script file that each test
#     replaces, and recording every batch and login.
# Wine's odbc32 hands every call to the native unixODBC of Wine's own architecture, which reads these
# variables from the environment of the Wine process.
#
#   tests/support/with_database_peers.sh COMMAND [ARG...]
#
# Exported to the command: ODBCSYSINI ODBCINI FREETDSCONF and
#   VELMORA_TDS_PORT     the server's port
#   VELMORA_TDS_SCRIPT   the script file (Linux path; the tests reach it as Z:\...)
#   VELMORA_TDS_RECORD   the record file (JSON lines)
#   VELMORA_TDS_USER / VELMORA_TDS_PASSWORD   the server's one SQL login
#   VELMORA_ODBC_WORK    a scratch folder (SQLite databases of the session tests)
# Environment: PYTHON (python3), ODBC_DRIVER_DIR (the driver libraries of Wine's architecture;
# by default the i386 ones when the scripts run the 32-bit build, else /usr/lib/x86_64-linux-gnu/odbc).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-python3}
# By default the drivers of the Wine that the scripts pick (the i386 ones for the shipped 32-bit build).
[ -n "${ODBC_DRIVER_DIR:-}" ] || source "$here/../../scripts/wine-env.sh"
driver_dir=${ODBC_DRIVER_DIR:-/usr/lib/x86_64-linux-gnu/odbc}
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-db.XXXXXX")
server_pid=

cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" TERM INT HUP

for lib in libtdsodbc.so libsqlite3odbc.so; do
  [ -r "$driver_dir/$lib" ] || echo "with_database_peers: $driver_dir/$lib is missing; the database tests will fail" >&2
done

mkdir -p "$work/odbc" "$work/scratch"
cat >"$work/odbc/odbcinst.ini" <<INI
[ODBC Driver 17 for SQL Server]
Description=FreeTDS standing in for the Microsoft driver
Driver=$driver_dir/libtdsodbc.so
UsageCount=1

[SQLite3]
Description=SQLite 3
Driver=$driver_dir/libsqlite3odbc.so
UsageCount=1
INI
: >"$work/odbc/odbc.ini"
: >"$work/odbc/freetds.conf"
echo '[]' >"$work/script.json"
: >"$work/record.jsonl"

user=sa
password=Test-Pass-1
"$python" "$here/tds_server.py" --port 0 --port-file "$work/port" --script "$work/script.json" \
  --record "$work/record.jsonl" --record-logins --user "$user" --password "$password" --lifetime 0 \
  >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "with_database_peers: TDS server did not start" >&2; cat "$work/server.err" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/port" ] || { echo "with_database_peers: TDS server gave no port" >&2; exit 1; }

export ODBCSYSINI="$work/odbc" ODBCINI="$work/odbc/odbc.ini" FREETDSCONF="$work/odbc/freetds.conf"
export VELMORA_TDS_PORT=$(cat "$work/port") VELMORA_TDS_SCRIPT="$work/script.json" \
       VELMORA_TDS_RECORD="$work/record.jsonl" VELMORA_TDS_USER="$user" VELMORA_TDS_PASSWORD="$password" \
       VELMORA_ODBC_WORK="$work/scratch"
set +e
"$@"
rc=$?
set -e
exit $rc
