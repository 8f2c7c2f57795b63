#!/usr/bin/env bash
# Sets up, builds and runs every test; ends with "N passed, N failed".
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
"$ROOT/scripts/setup.sh" || exit 1
source "$ROOT/scripts/wine-env.sh"
RESULTS=$ROOT/build/results
rm -rf "$RESULTS"; mkdir -p "$RESULTS"

build() {
  local preset=$1; shift
  { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" "$@"; } >"$RESULTS/build-$preset.log" 2>&1 \
    || { echo "build ($preset) failed:"; tail -40 "$RESULTS/build-$preset.log"; exit 1; }
}
echo "== build"
echo "$WIN_BUILD_NOTE"
build native
build windows --target VelmoraSetup
if [ "$WIN_PRESET" != windows ]; then build "$WIN_PRESET"; else build windows; fi

# Runs one GoogleTest exe (natively or under Wine) and keeps its XML report.
run_gtest() {
  local name=$1; shift
  echo "== $name"
  "$@" --gtest_output="xml:$RESULTS/$name.xml" 2>&1 | grep -E '^\[  FAILED  \] |: Failure$|^Expected|Which is|Value of|^  Actual' | head -60
  [ -f "$RESULTS/$name.xml" ] || echo "$name" >>"$RESULTS/crashed.txt"
}

run_gtest native-rules "$ROOT/build/native/rules_tests"
echo "== native-rules under AddressSanitizer and UndefinedBehaviorSanitizer"
"$ROOT/scripts/sanitize.sh" "$RESULTS/native-rules-sanitized.xml" 2>&1 | tail -20
echo "== fuzzing (30 s a reader)"
if "$ROOT/scripts/fuzz.sh" 30 >"$RESULTS/fuzz.log" 2>&1; then echo "ok fuzzing finds nothing" >"$RESULTS/fuzz-check.txt"
else echo "not ok fuzzing found a fault (see the log below)" >"$RESULTS/fuzz-check.txt"; fi
cat "$RESULTS/fuzz.log"
"$ROOT/scripts/check-exe.sh" >"$RESULTS/exe-check.txt" 2>&1
cat "$RESULTS/exe-check.txt"

"$ROOT/scripts/prepare-wine.sh" || echo "wine-prefix" >>"$RESULTS/crashed.txt"
"$WINESERVER" -k >/dev/null 2>&1 || true
export RESULTS WIN_BUILD WINE WINESERVER
# The database tests talk to a TDS test server through unixODBC; the wrapper starts it and sets up ODBC.
"$ROOT/tests/support/with_database_peers.sh" xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$WINESERVER" -p; "$WINE" cmd /c exit >/dev/null 2>&1
  for exe in "$WIN_BUILD"/*_tests.exe; do
    name=wine-$(basename "$exe" .exe)
    echo "== $name"
    (cd "$WIN_BUILD" && timeout 1200 "$WINE" "$exe" --gtest_output="xml:Z:${RESULTS//\//\\}\\$name.xml") 2>&1 \
      | grep -E "^\[  FAILED  \] |: Failure$|^Expected|Which is|Value of|^  Actual" | head -60
    [ -f "$RESULTS/$name.xml" ] || echo "$name" >>"$RESULTS/crashed.txt"
  done
  # Again under the Turkish regional settings: code pages 1254/857 and "," as the decimal separator.
  for run in "wizard_tests Inspection.*:Location.*:Installation.*:IniFiles.*" "download_tests *" "rules_tests *"; do
    set -f; set -- $run; set +f
    name=wine-$1-tr
    echo "== $name"
    (cd "$WIN_BUILD" && LC_ALL=tr_TR.UTF-8 timeout 1200 "$WINE" "$1.exe" --gtest_filter="$2" \
        --gtest_output="xml:Z:${RESULTS//\//\\}\\$name.xml") 2>&1 \
      | grep -E "^\[  FAILED  \] |: Failure$|^Expected|Which is|Value of|^  Actual" | head -60
    [ -f "$RESULTS/$name.xml" ] || echo "$name" >>"$RESULTS/crashed.txt"
  done
  "$WINESERVER" -k' 2>&1
# The figures, in their short mode; a figure worse than its goal is reported, a broken benchmark fails.
echo "== benchmarks (short)"
if bench/run_all.sh --quick >"$RESULTS/bench.log" 2>&1; then echo "ok benchmarks run" >"$RESULTS/bench-check.txt"
else echo "not ok benchmarks broke" >"$RESULTS/bench-check.txt"; fi
cat "$RESULTS/bench.log"
echo "$WIN_BUILD_NOTE"
python3 "$ROOT/scripts/count_results.py" "$RESULTS"
