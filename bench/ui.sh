#!/usr/bin/env bash
# The user-interface thread's worst answer to a SendMessageTimeout ping (every ~10 ms from a second
# thread) while the wizard waits for the report, runs an installation and downloads from a slow server
# (goal ≤ 100 ms). The wizard runs in-process under Wine with the companion-tool double.
source "$(dirname "$0")/common.sh"
if [ $QUICK = 1 ]; then report_ms=1000 install_ms=500 slow_kib=1024; else report_ms=4000 install_ms=1500 slow_kib=8192; fi
ensure_built "$BENCH_WIN_BUILD" ui_bench tools_double
control=$BENCH_DATA/slow-server
rm -rf "$control"; mkdir -p "$control"
head -c $((slow_kib * 1024)) /dev/urandom >"$control/slow.bin"
# 32 KiB pieces with a 20 ms pause after each: ~1.5 MB/s.
printf 'body=slow.bin\nchunk=32768\ndelay_ms=20\n' >"$control/scenario.txt"
python3 "$ROOT/tests/support/http_server.py" --control "$control" --lifetime 600 >/dev/null 2>&1 &
server=$!
trap 'touch "$control/stop"; kill $server 2>/dev/null' EXIT
for _ in $(seq 100); do [ -f "$control/port" ] && break; sleep 0.1; done
[ -f "$control/port" ] || fail "the slow test server did not start"
out=$BENCH_DATA/ui.txt
export BENCH_UI=$BENCH_WIN_BUILD/bench/ui_bench.exe BENCH_OUT=$out BENCH_ARGS="$(cat "$control/port") $report_ms $install_ms"
wine_session '"$WINE" "$BENCH_UI" $BENCH_ARGS >"$BENCH_OUT"' || fail "ui_bench failed"
python3 - "$out" "$report_ms" "$install_ms" "$slow_kib" <<'PY' || fail "no result from ui_bench"
import sys
worst = {}
for line in open(sys.argv[1]):
    f = line.replace("\r", "").split()
    if len(f) == 3:
        worst[f[0]] = (int(f[1]), int(f[2]))
if set(worst) != {"report", "install", "download"}:
    sys.exit(1)
top = max(w for w, _ in worst.values())
parts = ", ".join(f"{k} {w} ms ({n} pings)" for k, (w, n) in worst.items())
print(f"ui answer: worst {top} ms; {parts} (report after {sys.argv[2]} ms, 3 installs of {sys.argv[3]} ms,"
      f" {int(sys.argv[4]) // 1024} MiB at ~1.5 MB/s) {'[goal met]' if top <= 100 else '[goal missed]'}")
PY
