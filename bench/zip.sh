#!/usr/bin/env bash
# Flat extraction of the ~30 MB package by our zip reader (native build) against `unzip -o -j` on the
# same archive into an emptied folder, runs alternating (goal ≤ 1.0×).
source "$(dirname "$0")/common.sh"
runs=$([ $QUICK = 1 ] && echo 3 || echo 11)
command -v unzip >/dev/null || fail "unzip is not installed"
ensure_built "$BENCH_NATIVE_BUILD" zip_bench
make_package
python3 - "$runs" "$BENCH_NATIVE_BUILD/bench/zip_bench" "$PACKAGE" "$BENCH_DATA/unzipped" <<'PY' || fail "the extraction benchmark failed"
import os, shutil, statistics, subprocess, sys, time
runs, ours, package, out = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
commands = {"ours": [ours, package, out], "unzip": ["unzip", "-o", "-q", "-j", package, "-d", out]}

def run(name):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    started = time.perf_counter()
    subprocess.run(commands[name], check=True)
    return time.perf_counter() - started

def listing():
    return sorted((n, os.path.getsize(os.path.join(out, n))) for n in os.listdir(out))

run("unzip"); expected = listing()
run("ours")
if listing() != expected:
    sys.exit("bench: our extraction differs from unzip's")
times = {"ours": [], "unzip": []}
for _ in range(runs):
    for name in ("ours", "unzip"):
        times[name].append(run(name))
shutil.rmtree(out, ignore_errors=True)
ratio = statistics.median(a / b for a, b in zip(times["ours"], times["unzip"]))
size = os.path.getsize(package) / 1e6
verdict = "[goal met]" if ratio <= 1.0 else "[goal missed]"
print(f"zip extraction: ours {statistics.median(times['ours']) * 1000:.0f} ms, unzip -o {statistics.median(times['unzip']) * 1000:.0f} ms;"
      f" ratio {ratio:.2f}x (median of {runs} pairs, {size:.1f} MB package, {len(expected)} files, flat) {verdict}")
PY
