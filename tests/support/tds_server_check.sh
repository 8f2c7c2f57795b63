#!/usr/bin/env bash
# Self-check of tds_server.py against the real client stack: unixODBC driver
# manager + FreeTDS ODBC driver, registered under the Microsoft driver name the
# program asks for.  Talks to the driver manager through ctypes, so it needs no
# Python ODBC module and sees the exact ODBC return codes.
#
#   tests/support/tds_server_check.sh        exit 0 when every check passes
#
# Environment: PYTHON (default python3), TDS_DRIVER (FreeTDS driver library).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-python3}
driver=${TDS_DRIVER:-/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so}
work=$(mktemp -d)
server_pid=

cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

[ -r "$driver" ] || { echo "FreeTDS ODBC driver not found: $driver" >&2; exit 2; }

cat >"$work/odbcinst.ini" <<EOF
[ODBC Driver 17 for SQL Server]
Description=FreeTDS standing in for the Microsoft driver
Driver=$driver
UsageCount=1
EOF
: >"$work/freetds.conf"   # keep /etc/freetds and ~/.freetds.conf out of the test

cat >"$work/script.json" <<'EOF'
[
 {"match": "sp_attach_db",
  "statements": [{"use": "master"},
                 {"error": {"number": 5120, "severity": 16, "state": 101,
                            "message": "Unable to open the physical file \"C:\\Data\\ahmb.mdf\". İşletim sistemi hatası 2."}}]},
 {"match": "RESTORE DATABASE",
  "statements": [{"error": [{"number": 3201, "severity": 16, "state": 2, "message": "Cannot open backup device 'x.bak'."},
                            {"number": 3013, "severity": 16, "state": 1, "message": "RESTORE DATABASE is terminating abnormally."}]}]},
 {"match": "RESTORE FILELISTONLY",
  "statements": [{"use": "master"},
                 {"rows": {"columns": [["Type", "nvarchar", 1], ["LogicalName", "nvarchar", 128], ["PhysicalName", "nvarchar", 260]],
                           "data": [["D", "ahmb", "C:\\Program Files\\Microsoft SQL Server\\DATA\\ahmb.mdf"],
                                    ["L", "ahmb_log", "D:\\Yedekler\\Çalışma\\ahmb_log.ldf"]]}}]},
 {"match": "^SELECT \\* FROM #smoPrimaryFileProp$",
  "statements": [{"rows": {"columns": [["property", "sql_variant"], ["value", "sql_variant"]],
                           "data": [["Database name", "AHBS"], ["Database version", 904],
                                    ["Database ID", 0], [null, null]]}}]},
 {"match": "^SELECT N'AHBS'",
  "statements": [{"rows": {"columns": [["value", "sql_variant_nvarchar"], ["version", "sql_variant_int"]],
                           "data": [["AHBS", 904]]}}]},
 {"match": "CREATE LOGIN",
  "statements": [{"done": null}, {"done": 3}, {"done": null}]},
 {"match": "WAITFOR", "statements": [{"done": 1}, {"sleep": 5}, {"done": 1}]}
]
EOF

"$python" "$here/tds_server.py" --port 0 --port-file "$work/port" --script "$work/script.json" \
    --record "$work/record.jsonl" --record-logins --user sa --password 'Test-Pass-1' \
    --lifetime 120 >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.err" >&2; exit 1; }
    sleep 0.1
done
port=$(cat "$work/port")
conn="Driver={ODBC Driver 17 for SQL Server};Server=127.0.0.1;Port=$port;UID=sa;PWD=Test-Pass-1;TDS_Version=7.4"
echo "server on 127.0.0.1:$port"
echo "connection string: $conn"

ODBCSYSINI="$work" ODBCINI=/dev/null FREETDSCONF="$work/freetds.conf" \
"$python" - "$conn" "$port" "$work/record.jsonl" <<'PYEOF'
import ctypes, json, sys, time

conn_str, port, record_path = sys.argv[1], sys.argv[2], sys.argv[3]
odbc = ctypes.CDLL("libodbc.so.2")
for name in ("SQLAllocHandle", "SQLSetEnvAttr", "SQLDriverConnectW", "SQLExecDirectW",
             "SQLMoreResults", "SQLFetch", "SQLGetData", "SQLNumResultCols", "SQLDescribeColW",
             "SQLRowCount", "SQLGetDiagRecW", "SQLSetStmtAttr", "SQLFreeStmt",
             "SQLDisconnect", "SQLFreeHandle"):
    getattr(odbc, name).restype = ctypes.c_short            # SQLRETURN

SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_ERROR, SQL_NO_DATA, SQL_NULL_DATA = 0, 1, -1, 100, -1
ENV, DBC, STMT = 1, 2, 3
SQL_C_WCHAR, SQL_C_SLONG, SQL_SS_VARIANT, SQL_WVARCHAR = -8, -16, -150, -9
NAMES = {0: "SQL_SUCCESS", 1: "SQL_SUCCESS_WITH_INFO", -1: "SQL_ERROR", 100: "SQL_NO_DATA"}
failures = []


def check(ok, what):
    print(("ok   - " if ok else "FAIL - ") + what)
    if not ok:
        failures.append(what)


def wide(text):
    raw = text.encode("utf-16-le") + b"\0\0"
    return ctypes.create_string_buffer(raw, len(raw))


def diag(kind, handle):
    """[(sqlstate, native, message)], read right after the call that failed."""
    out = []
    for rec in range(1, 20):
        state, native = ctypes.create_string_buffer(12), ctypes.c_int()
        msg, length = ctypes.create_string_buffer(8192), ctypes.c_short()
        rc = odbc.SQLGetDiagRecW(kind, handle, rec, state, ctypes.byref(native), msg, 4096, ctypes.byref(length))
        if rc not in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
            break
        out.append((state.raw[:10].decode("utf-16-le"), native.value, msg.raw[:length.value * 2].decode("utf-16-le")))
    return out


env = ctypes.c_void_p()
odbc.SQLAllocHandle(ENV, None, ctypes.byref(env))
odbc.SQLSetEnvAttr(env, 200, ctypes.c_void_p(3), 0)           # SQL_ATTR_ODBC_VERSION = 3


def connect(text):
    dbc = ctypes.c_void_p()
    odbc.SQLAllocHandle(DBC, env, ctypes.byref(dbc))
    out, out_len = ctypes.create_string_buffer(4096), ctypes.c_short()
    rc = odbc.SQLDriverConnectW(dbc, None, wide(text), -3, out, 2048, ctypes.byref(out_len), 0)
    return rc, dbc, diag(DBC, dbc)


def statement(dbc):
    stmt = ctypes.c_void_p()
    odbc.SQLAllocHandle(STMT, dbc, ctypes.byref(stmt))
    return stmt


def get_text(stmt, col):
    buf, ind = ctypes.create_string_buffer(8192), ctypes.c_ssize_t()
    rc = odbc.SQLGetData(stmt, col, SQL_C_WCHAR, buf, len(buf), ctypes.byref(ind))
    if rc not in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
        return ("error", diag(STMT, stmt))
    return None if ind.value == SQL_NULL_DATA else buf.raw[:ind.value].decode("utf-16-le")


def get_int(stmt, col):
    val, ind = ctypes.c_int(), ctypes.c_ssize_t()
    rc = odbc.SQLGetData(stmt, col, SQL_C_SLONG, ctypes.byref(val), 4, ctypes.byref(ind))
    if rc not in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
        return ("error", diag(STMT, stmt))
    return None if ind.value == SQL_NULL_DATA else val.value


def columns(stmt):
    count = ctypes.c_short()
    odbc.SQLNumResultCols(stmt, ctypes.byref(count))
    cols = []
    for c in range(1, count.value + 1):
        name, nlen, dtype = ctypes.create_string_buffer(512), ctypes.c_short(), ctypes.c_short()
        size, dec, null = ctypes.c_size_t(), ctypes.c_short(), ctypes.c_short()
        odbc.SQLDescribeColW(stmt, c, name, 256, ctypes.byref(nlen), ctypes.byref(dtype),
                             ctypes.byref(size), ctypes.byref(dec), ctypes.byref(null))
        cols.append((name.raw[:nlen.value * 2].decode("utf-16-le"), dtype.value, size.value))
    return cols


def rows_as_text(stmt, ncols):
    rows = []
    while odbc.SQLFetch(stmt) in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
        rows.append([get_text(stmt, c) for c in range(1, ncols + 1)])
    return rows


# 1. Wrong password: SQL_ERROR with error 18456 and the server's text.
rc, bad, msgs = connect(conn_str.replace("PWD=Test-Pass-1", "PWD=wrong"))
print("     wrong password:", NAMES.get(rc, rc), msgs)
check(rc == SQL_ERROR and any(n == 18456 and "Login failed for user 'sa'." in m for _, n, m in msgs),
      "wrong password gives SQL_ERROR with native error 18456")

# 2. The MS-driver style "Server=host,port" is understood by FreeTDS too.
alt = "Driver={ODBC Driver 17 for SQL Server};Server=127.0.0.1,%s;UID=sa;PWD=Test-Pass-1" % port
rc, dbc2, msgs = connect(alt)
check(rc in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO), "connect with %s -> %s" % (alt, NAMES.get(rc, rc)))
odbc.SQLDisconnect(dbc2)

rc, dbc, msgs = connect(conn_str)
check(rc in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO), "connect -> %s %s" % (NAMES.get(rc, rc), msgs))
if rc not in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
    sys.exit(1)
stmt = statement(dbc)

# 3. Attach batch whose second statement fails: SQLExecDirect succeeds for the
#    USE, SQLMoreResults returns SQL_ERROR carrying the server's error.
attach = ("USE [master]\r\nEXEC sp_attach_db 'AHBS', 'C:\\Data\\ahmb.mdf', 'C:\\Data\\ahmb_log.ldf'")
rc = odbc.SQLExecDirectW(stmt, wide(attach), -3)
msgs = diag(STMT, stmt)
print("     attach: SQLExecDirectW ->", NAMES.get(rc, rc), msgs)
check(rc == SQL_SUCCESS_WITH_INFO and msgs and msgs[0][1] == 5701, "first statement (USE) succeeds with info 5701")
rc = odbc.SQLMoreResults(stmt)
msgs = diag(STMT, stmt)
print("     attach: SQLMoreResults ->", NAMES.get(rc, rc), msgs)
check(rc == SQL_ERROR and msgs and msgs[0][1] == 5120
      and msgs[0][2].endswith('Unable to open the physical file "C:\\Data\\ahmb.mdf". İşletim sistemi hatası 2.'),
      "second statement: SQLMoreResults returns SQL_ERROR, native 5120, message text intact")
check(odbc.SQLMoreResults(stmt) == SQL_NO_DATA, "after the error the batch is over (SQL_NO_DATA)")
odbc.SQLFreeStmt(stmt, 0)

# 4. Failure in the first statement, two messages: SQLExecDirect returns SQL_ERROR.
restore = ("USE [master]\r\nRESTORE DATABASE [AHBS]\r\nFROM  DISK = N'x.bak' WITH  FILE = 1, \r\n"
           "NOUNLOAD,  STATS = 10")
rc = odbc.SQLExecDirectW(stmt, wide(restore), -3)
msgs = diag(STMT, stmt)
print("     restore: SQLExecDirectW ->", NAMES.get(rc, rc), msgs)
check(rc == SQL_ERROR and [n for _, n, _ in msgs] == [3201, 3013], "first-statement error: SQL_ERROR, records 3201 then 3013")
odbc.SQLFreeStmt(stmt, 0)

# 5. RESTORE FILELISTONLY: three text columns read with SQLGetData(SQL_C_WCHAR).
#    The leading USE is a result of its own (no columns, info 5701): the reader
#    has to move past it with SQLMoreResults to reach the file list.
rc = odbc.SQLExecDirectW(stmt, wide("USE [master] RESTORE FILELISTONLY FROM DISK = 'C:\\Yedek\\ahmb.bak'"), -3)
skipped = 0
while rc in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO) and not columns(stmt):
    skipped += 1
    rc = odbc.SQLMoreResults(stmt)
check(skipped == 1, "USE before the file list comes first as a result without columns")
cols = columns(stmt)
rows = rows_as_text(stmt, len(cols))
print("     filelist:", NAMES.get(rc, rc), cols, rows)
check(rc in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO) and [c[0] for c in cols] == ["Type", "LogicalName", "PhysicalName"]
      and all(c[1] == SQL_WVARCHAR for c in cols), "file list has columns Type, LogicalName, PhysicalName (SQL_WVARCHAR)")
check(rows == [["D", "ahmb", "C:\\Program Files\\Microsoft SQL Server\\DATA\\ahmb.mdf"],
               ["L", "ahmb_log", "D:\\Yedekler\\Çalışma\\ahmb_log.ldf"]], "file list rows read back exactly")
check(odbc.SQLMoreResults(stmt) == SQL_NO_DATA, "file list: no further result")
odbc.SQLFreeStmt(stmt, 0)

# 6. Property/value table of sql_variant columns, read as text and as integer.
rc = odbc.SQLExecDirectW(stmt, wide("SELECT * FROM #smoPrimaryFileProp"), -3)
cols = columns(stmt)
props = []
while odbc.SQLFetch(stmt) in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
    name = get_text(stmt, 1)
    props.append((name, get_int(stmt, 2) if name == "Database version" else get_text(stmt, 2)))
print("     properties:", NAMES.get(rc, rc), cols, props)
check([c[1] for c in cols] == [SQL_SS_VARIANT, SQL_SS_VARIANT], "sql_variant columns are described as SQL_SS_VARIANT (-150)")
check(props == [("Database name", "AHBS"), ("Database version", 904), ("Database ID", "0"), (None, None)],
      "sql_variant of mixed base types read with SQLGetData as SQL_C_WCHAR and SQL_C_SLONG; NULL gives SQL_NULL_DATA")
odbc.SQLFreeStmt(stmt, 0)
rc = odbc.SQLExecDirectW(stmt, wide("SELECT N'AHBS'"), -3)
odbc.SQLFetch(stmt)
check((get_text(stmt, 1), get_text(stmt, 2)) == ("AHBS", "904"), "fixed-base sql_variant columns read as text")
odbc.SQLFreeStmt(stmt, 0)

# 7. Row counts: DONE with and without a count.
rc = odbc.SQLExecDirectW(stmt, wide("CREATE LOGIN [velmora] ..."), -3)
seen = []
while rc in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
    count = ctypes.c_ssize_t()
    odbc.SQLRowCount(stmt, ctypes.byref(count))
    seen.append(count.value)
    rc = odbc.SQLMoreResults(stmt)
print("     row counts:", seen, "then", NAMES.get(rc, rc))
check(seen == [3] and rc == SQL_NO_DATA, "only a DONE with a count is a result of its own")
odbc.SQLFreeStmt(stmt, 0)
rc = odbc.SQLExecDirectW(stmt, wide("SET TEXTSIZE 100"), -3)
count = ctypes.c_ssize_t()
odbc.SQLRowCount(stmt, ctypes.byref(count))
check(rc == SQL_SUCCESS and count.value == 0, "unmatched batch: SQL_SUCCESS with row count 0")
odbc.SQLFreeStmt(stmt, 0)

# 8. Query time-out: the driver sends an attention, the server answers DONE_ATTN,
#    and the connection stays usable.
odbc.SQLSetStmtAttr(stmt, 0, ctypes.c_void_p(1), 0)               # SQL_ATTR_QUERY_TIMEOUT = 1 s
started = time.monotonic()
rc = odbc.SQLExecDirectW(stmt, wide("WAITFOR DELAY '00:00:05'"), -3)
while rc in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
    rc = odbc.SQLMoreResults(stmt)
msgs = diag(STMT, stmt)
print("     time-out:", NAMES.get(rc, rc), msgs, "after %.1f s" % (time.monotonic() - started))
check(rc == SQL_ERROR and msgs and msgs[0][0] == "HYT00", "query time-out cancels the batch (HYT00)")
odbc.SQLFreeStmt(stmt, 0)
odbc.SQLSetStmtAttr(stmt, 0, ctypes.c_void_p(0), 0)
rc = odbc.SQLExecDirectW(stmt, wide("SELECT N'AHBS'"), -3)
check(rc == SQL_SUCCESS and odbc.SQLFetch(stmt) == SQL_SUCCESS and get_text(stmt, 1) == "AHBS",
      "connection usable after the cancel")
odbc.SQLFreeStmt(stmt, 0)
odbc.SQLDisconnect(dbc)

# 9. The record holds every batch as sent (CR LF kept), in order.
with open(record_path, encoding="utf-8") as f:
    lines = [json.loads(line) for line in f]
batches = [l["batch"] for l in lines if "batch" in l]
logins = [l["login"] for l in lines if "login" in l]
check(attach in batches and restore in batches and batches.index(attach) < batches.index(restore),
      "record file holds the batches verbatim, in order")
check([l["ok"] for l in logins] == [False, True, True] and logins[0]["user"] == "sa",
      "record file holds the three login attempts")

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
PYEOF

kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=
echo "ok   - server stopped on SIGTERM"

# --lifetime ends the server by itself.
"$python" "$here/tds_server.py" --port 0 --lifetime 1 >/dev/null 2>&1 &
short_pid=$!
for _ in $(seq 50); do kill -0 "$short_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$short_pid" 2>/dev/null; then
    kill "$short_pid"
    echo "FAIL - server ignored --lifetime" >&2
    exit 1
fi
echo "ok   - server stopped by itself after --lifetime"
echo "all checks passed"
