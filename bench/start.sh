#!/usr/bin/env bash
# Start → wizard painted under Wine, as a ratio to a minimal Win32 window exe of ours (goal ≤ 1.3×).
# The exe that runs is the build Wine can run here ($BENCH_WIN_BUILD); runs alternate, median of each.
source "$(dirname "$0")/common.sh"
runs=$([ $QUICK = 1 ] && echo 3 || echo 11)
ensure_built "$BENCH_WIN_BUILD" VelmoraSetup minimal_window start_bench
out=$BENCH_DATA/start.txt
export BENCH_START_ARGS="$runs $(winpath "$BENCH_WIN_BUILD/VelmoraSetup.exe") Tfrmsetup $(winpath "$BENCH_WIN_BUILD/bench/minimal_window.exe") VelmoraBenchMinimal"
export BENCH_START_EXE=$BENCH_WIN_BUILD/bench/start_bench.exe BENCH_OUT=$out
wine_session '"$WINE" "$BENCH_START_EXE" $BENCH_START_ARGS >"$BENCH_OUT"' || fail "start_bench failed"
read -r ours minimal ratio < <(tr -d '\r' <"$out") || fail "no result from start_bench"
[ -n "${ratio:-}" ] || fail "no result from start_bench"
echo "start: wizard painted ${ours} ms, minimal window ${minimal} ms; ratio ${ratio}x (median of $runs pairs, $(basename "$BENCH_WIN_BUILD") build under Wine) $(verdict "$ratio <= 1.3")"
