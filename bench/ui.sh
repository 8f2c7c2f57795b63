#!/usr/bin/env bash
# The user-interface thread's worst answer to a SendMessageTimeout ping (every ~10 ms from a second
# thread) while the wizard waits for the report, runs an installation, downloads from a slow server,
# attaches the data on a TDS test server that takes 3 s over each batch, and checks and unpacks a
# runtime-shaped package of ~30 MB.
# The wizard runs in-process under Wine with the companion-tool double. Goal: ≤ 25 ms in each wait where
# the build runs natively. On a kernel that starts no 32-bit program, 32-bit Wine runs through qemu-user,
# which slows every step several times over: there the 64-bit build of the same sources also runs, under
# wine64, and both figures are printed; the 32-bit one must then stay ≤ 100 ms.
# Each run leaves the setup log with a line for every answer slower than 10 ms in
# $BENCH_DATA/ui-<build>.log (the trace: the wizard's own lines around it say what the thread did).
source "$(dirname "$0")/common.sh"
# The report comes 2.5 s after the start: under emulation on a loaded machine the double itself takes
# several seconds to start, and the wizard gives up (and starts it again) after ten one-second checks.
if [ $QUICK = 1 ]; then report_ms=1000 install_ms=500 slow_kib=1024; else report_ms=2500 install_ms=1500 slow_kib=8192; fi

# Which builds run, with which Wine, and their goals.
emulated=0
if [ "$WIN_PRESET" = windows ] && grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386; then emulated=1; fi
builds=("$BENCH_WIN_BUILD|$WINE|$([ $emulated = 1 ] && echo 100 || echo 25)|$([ $emulated = 1 ] && echo 'under qemu-user' || echo native)")
build64=$ROOT/build/windows64
if [ $emulated = 1 ]; then
  [ -f "$build64/build.ninja" ] || cmake --preset windows64 >"$BENCH_DATA/configure64.log" 2>&1 \
    || fail "cannot configure the windows64 build"
  builds+=("$build64|/usr/lib/wine/wine64|25|native")
fi
for b in "${builds[@]}"; do ensure_built "${b%%|*}" ui_bench tools_double; done

control=$BENCH_DATA/slow-server
rm -rf "$control"; mkdir -p "$control"
head -c $((slow_kib * 1024)) /dev/urandom >"$control/slow.bin"
# 32 KiB pieces with a 20 ms pause after each: ~1.5 MB/s.
printf 'body=slow.bin\nchunk=32768\ndelay_ms=20\n' >"$control/scenario.txt"
python3 "$ROOT/tests/support/http_server.py" --control "$control" --lifetime 1200 >/dev/null 2>&1 &
server=$!
trap 'touch "$control/stop"; kill $server 2>/dev/null' EXIT
for _ in $(seq 100); do [ -f "$control/port" ] && break; sleep 0.1; done
[ -f "$control/port" ] || fail "the slow test server did not start"

# The TDS test server: every batch that acts on the server takes 3 s (a restore of gigabytes, a busy
# instance). Each Wine build reads the FreeTDS driver of its own width through a private registry.
make_package
tds=$BENCH_DATA/tds
rm -rf "$tds"; mkdir -p "$tds/odbc-i686" "$tds/odbc-x86_64"
cat >"$tds/script.json" <<'JSON'
[{"match": "sp_attach_db|RESTORE DATABASE|CREATE LOGIN", "statements": [{"sleep": 3}, {"use": "master"}, {"done": null}]}]
JSON
python3 "$ROOT/tests/support/tds_server.py" --port 0 --port-file "$tds/port" --script "$tds/script.json" \
  --record "$tds/record.jsonl" --user sa --password Bench-Tds-1 --lifetime 1200 >/dev/null 2>&1 &
tds_server=$!
trap 'touch "$control/stop"; kill $server $tds_server 2>/dev/null' EXIT
for _ in $(seq 100); do [ -s "$tds/port" ] && break; sleep 0.1; done
[ -s "$tds/port" ] || fail "the TDS test server did not start"
for arch in i686 x86_64; do
  lib=/usr/lib/$([ $arch = i686 ] && echo i386 || echo x86_64)-linux-gnu/odbc/libtdsodbc.so
  printf '[ODBC Driver 17 for SQL Server]\nDriver=%s\nUsageCount=1\n' "$lib" >"$tds/odbc-$arch/odbcinst.ini"
  : >"$tds/odbc-$arch/odbc.ini"
done
: >"$tds/freetds.conf"
export VELMORA_TDS_PORT=$(cat "$tds/port") VELMORA_TDS_USER=sa VELMORA_TDS_PASSWORD=Bench-Tds-1 FREETDSCONF=$tds/freetds.conf

for b in "${builds[@]}"; do
  IFS='|' read -r dir wine goal how <<<"$b"
  arch=$([ "$(basename "$dir")" = windows64 ] && echo x86_64 || echo i686)
  out=$BENCH_DATA/ui-$arch.txt
  trace=$BENCH_DATA/ui-$arch.log
  rm -f "$trace"
  export ODBCSYSINI=$tds/odbc-$arch ODBCINI=$tds/odbc-$arch/odbc.ini
  export BENCH_UI=$dir/bench/ui_bench.exe BENCH_OUT=$out
  export BENCH_ARGS="$(cat "$control/port") $report_ms $install_ms $(winpath "$PACKAGE")"
  export BENCH_TRACE=$(winpath "$trace") BENCH_WINE=$wine
  [ "$arch" = x86_64 ] && export WINELOADER=$wine
  wine_session '"$BENCH_WINE" "$BENCH_UI" $BENCH_ARGS >"$BENCH_OUT"' || fail "ui_bench ($arch) failed"
  python3 - "$out" "$report_ms" "$install_ms" "$slow_kib" "$arch" "$how" "$goal" <<'PY' || fail "no result from ui_bench ($arch)"
import sys
out, report_ms, install_ms, slow_kib, arch, how, goal = sys.argv[1:]
worst = {}
for line in open(out):
    f = line.replace("\r", "").split()
    if len(f) == 3:
        worst[f[0]] = (int(f[1]), int(f[2]))
if set(worst) != {"report", "install", "download", "data", "unpack"}:
    sys.exit(1)
top = max(w for w, _ in worst.values())
parts = ", ".join(f"{k} {w} ms ({n} pings)" for k, (w, n) in worst.items())
print(f"ui answer ({arch}, {how}): worst {top} ms; {parts} (report after {report_ms} ms, 3 installs of {install_ms} ms,"
      f" {int(slow_kib) // 1024} MiB at ~1.5 MB/s, 3 s per batch, a 30 MB package) {'[goal met]' if top <= int(goal) else '[goal missed]'} (goal ≤ {goal} ms)")
PY
done
