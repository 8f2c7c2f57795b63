#!/usr/bin/env bash
# A ~30 MB download from 127.0.0.1 through the product's worker (download window + TUptDownloadThread)
# against a minimal WinHTTP downloader of ours, both under Wine, runs alternating; python3's http.server
# serves the package. Figures: throughput ratio (goal ≥ 0.95×) and the growth of the process's working
# set during the download (goal ≤ 4 MiB whatever the package size: the body goes to disk as it comes;
# the working set before it is the windowed program's baseline under Wine). BENCH_PAIRS sets the number of
# pairs of the full run (7).
source "$(dirname "$0")/common.sh"
runs=$([ $QUICK = 1 ] && echo 2 || echo ${BENCH_PAIRS:-7})
ensure_built "$BENCH_WIN_BUILD" minimal_download download_bench
make_package
serve=$BENCH_DATA/serve
mkdir -p "$serve"
cp -f "$PACKAGE" "$serve/package.zip"
port=$(free_port)
python3 -m http.server --bind 127.0.0.1 --directory "$serve" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null' EXIT
for _ in $(seq 50); do python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),1)" 2>/dev/null && break; sleep 0.1; done

out=$BENCH_DATA/download.txt
: >"$out"
export BENCH_RUNS=$runs BENCH_OUT=$out BENCH_URL="http://127.0.0.1:$port/package.zip"
export BENCH_MIN=$BENCH_WIN_BUILD/bench/minimal_download.exe BENCH_OURS=$BENCH_WIN_BUILD/bench/download_bench.exe
export BENCH_FILE_MIN=$(winpath "$BENCH_DATA/got-minimal.bin") BENCH_FILE_OURS=$(winpath "$BENCH_DATA/got-worker.bin")
wine_session '
  "$WINE" "$BENCH_MIN" "$BENCH_URL" "$BENCH_FILE_MIN" >/dev/null || exit 1   # warm-up, not counted
  for i in $(seq "$BENCH_RUNS"); do
    echo "minimal $("$WINE" "$BENCH_MIN" "$BENCH_URL" "$BENCH_FILE_MIN")" >>"$BENCH_OUT" || exit 1
    echo "worker $("$WINE" "$BENCH_OURS" "$BENCH_URL" "$BENCH_FILE_OURS")" >>"$BENCH_OUT" || exit 1
  done' || fail "a download run failed"
size=$(stat -c %s "$PACKAGE")
cmp -s "$PACKAGE" "$BENCH_DATA/got-worker.bin" || fail "the worker's file differs from the package"
cmp -s "$PACKAGE" "$BENCH_DATA/got-minimal.bin" || fail "the minimal downloader's file differs from the package"
rm -f "$BENCH_DATA/got-worker.bin" "$BENCH_DATA/got-minimal.bin"
python3 - "$out" "$size" <<'PY'
import statistics, sys
runs = {"minimal": [], "worker": []}
for line in open(sys.argv[1]):
    f = line.replace("\r", "").split()
    if len(f) != 5 or int(f[2]) != int(sys.argv[2]):
        sys.exit(f"bench: bad result line: {line!r}")
    runs[f[0]].append((float(f[1]), int(f[3]), int(f[4])))
size = int(sys.argv[2])
mb = 1e6
pairs = list(zip(runs["minimal"], runs["worker"]))
ratio = statistics.median(m[0] / w[0] for m, w in pairs)  # throughput ours / minimal = time minimal / time ours
t_min = statistics.median(m[0] for m in runs["minimal"])
t_ours = statistics.median(w[0] for w in runs["worker"])
peak = max(w[1] for w in runs["worker"])
base = statistics.median(w[2] for w in runs["worker"])
peak_min = max(m[1] for m in runs["minimal"])
verdict = lambda ok: "[goal met]" if ok else "[goal missed]"
print(f"download throughput: worker {size / mb / (t_ours / 1000):.0f} MB/s, minimal WinHTTP {size / mb / (t_min / 1000):.0f} MB/s;"
      f" ratio {ratio:.2f}x (median of {len(pairs)} pairs, {size / mb:.1f} MB from 127.0.0.1) {verdict(ratio >= 0.95)}")
growth = peak - base
print(f"download memory: worker peak working set {peak / mb:.1f} MB, {growth / mb:.1f} MB above the {base / mb:.1f} MB"
      f" before the download (minimal downloader's peak {peak_min / mb:.1f} MB) for a {size / mb:.1f} MB package:"
      f" growth {growth / 2**20:.1f} MiB {verdict(growth <= 4 * 2**20)} (goal ≤ 4 MiB)")
PY
