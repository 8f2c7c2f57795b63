#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, ASan and UBSan, and runs each for the given number of
# seconds, two at a time:  scripts/fuzz.sh [seconds per target, default 600] [target...]
# Targets: zip free_space versions report ini signature_table (all by default). Prints one line per target. A target that
# crashes, hangs or breaks a checked property has its input kept under <build>/crashes/<target>/; the
# script then prints that path and exits non-zero. Inputs that reach new code are kept in
# <build>/corpus/<target>/ and the next run starts from them as well as from fuzz/corpus/<target>/.
# VELMORA_FUZZ_BUILD chooses the build folder (default build/fuzz).
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_EACH=${1:-600}
shift $(( $# > 0 ? 1 : 0 ))
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(zip free_space versions report ini signature_table run_result)
BUILD=${VELMORA_FUZZ_BUILD:-$ROOT/build/fuzz}
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
PARALLEL=2

mkdir -p "$BUILD"
if ! { CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DVELMORA_FUZZ=ON && cmake --build "$BUILD" -j2 --target fuzz_all; } >"$BUILD/build.log" 2>&1; then
  echo "fuzz: build failed ($BUILD/build.log):"
  tail -30 "$BUILD/build.log"
  exit 1
fi

# Runs one target; leaves "<status> <summary line>" in $BUILD/logs/<target>.result.
run_target() {
  local t=$1 log=$BUILD/logs/$1.log crashes=$BUILD/crashes/$1
  mkdir -p "$BUILD/corpus/$t" "$crashes"
  local before; before=$(ls "$crashes" | wc -l)
  ( cd "$BUILD" && timeout -s INT $((SECONDS_EACH + 120)) "$BUILD/fuzz/fuzz_$t" \
      -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$BUILD/corpus/$t" "$ROOT/fuzz/corpus/$t" ) >"$log" 2>&1
  local rc=$?
  local runs cov ft corpus
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -1)
  if [ $rc -eq 0 ]; then
    echo "ok fuzz $t: ${runs:-?} runs in ${SECONDS_EACH} s, ${cov:-no stats}, no crash" >"$BUILD/logs/$t.result"
  else
    local found; found=$(ls -t "$crashes" | head -1)
    if [ "$(ls "$crashes" | wc -l)" -gt "$before" ] && [ -n "$found" ]; then
      found="$crashes/$found"
    else
      found="(no input kept; exit code $rc)"
    fi
    {
      echo "FAIL fuzz $t: ${runs:-?} runs, ${cov:-no stats}; input: $found"
      grep -E 'ERROR: |property violated|runtime error|SUMMARY' "$log" | head -5 | sed 's/^/    /'
      echo "    log: $log"
    } >"$BUILD/logs/$t.result"
  fi
}

mkdir -p "$BUILD/logs"
rm -f "$BUILD"/logs/*.result
for t in "${TARGETS[@]}"; do
  if [ ! -x "$BUILD/fuzz/fuzz_$t" ]; then echo "fuzz: no target $t"; exit 2; fi
  while [ "$(jobs -rp | wc -l)" -ge $PARALLEL ]; do wait -n; done
  run_target "$t" &
done
wait

status=0
for t in "${TARGETS[@]}"; do
  result=$(cat "$BUILD/logs/$t.result" 2>/dev/null || echo "FAIL fuzz $t: no result")
  echo "${result#* }" | sed '1s/^fuzz /fuzz /'
  [[ $result == ok* ]] || status=1
done
exit $status
