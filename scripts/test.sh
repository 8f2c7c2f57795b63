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
"$ROOT/tests/support/sign_exe_check.sh" "$ROOT/build/windows/VelmoraSetup.exe" >"$RESULTS/sign-check.txt" 2>&1
cat "$RESULTS/sign-check.txt"

# The test HTTP server's keys and signed packages, made once for the run while Wine gets ready.
FIXTURES=$ROOT/build/test-fixtures
rm -rf "$FIXTURES"
python3 "$ROOT/tests/support/http_server.py" --make-fixtures --control "$FIXTURES" \
  --installer "$WIN_BUILD/fake_installer.exe" >"$RESULTS/fixtures.log" 2>&1 &
fixtures_pid=$!
"$ROOT/scripts/prepare-wine.sh" || echo "wine-prefix" >>"$RESULTS/crashed.txt"
"$WINESERVER" -k >/dev/null 2>&1 || true
"$WINESERVER" -w >/dev/null 2>&1 || true
# The second lane gets a copy of the prepared prefix, made anew each run. Wine's system folders (1.2 GB)
# are only read, so they are hard links; everything else (registry, users, Program Files) is copied.
# Without Debian Wine's note of its server folder the copy gets a server of its own.
copy_prefix() {
  local from=$1 to=$2 entry
  rm -rf "$to" && mkdir -p "$to/drive_c/windows" || return 1
  (
    shopt -s dotglob
    for entry in "$from"/* "$from"/drive_c/* "$from"/drive_c/windows/*; do
      case ${entry#"$from"/} in
        drive_c | drive_c/windows) ;;
        drive_c/windows/system32 | drive_c/windows/syswow64 | drive_c/windows/winsxs)
          cp -al "$entry" "$to/${entry#"$from"/}" || exit 1 ;;
        *) cp -a "$entry" "$to/${entry#"$from"/}" || exit 1 ;;
      esac
    done
  ) && rm -f "$to/wineserver"
}
LANE_PREFIXES=("$WINEPREFIX" "$ROOT/build/wineprefix-lane2")
copy_prefix "$WINEPREFIX" "${LANE_PREFIXES[1]}" || echo "could not copy the Wine prefix for the second lane"
wait $fixtures_pid || { echo "== the test server's packages could not be made:"; tail -5 "$RESULTS/fixtures.log"; }
export RESULTS WIN_BUILD WINE WINESERVER VELMORA_TEST_FIXTURES=$FIXTURES

# Every test exe (the wizard's, the longest, in two halves), then the tests that read or write numbers, or
# paths and texts with Turkish letters, again under the Turkish regional settings: code pages 1254/857 and
# "," as the decimal separator. Such a test says so in its name, which ends in "_Locale"; a new one is
# chosen by its name alone. Longest first, so that the two lanes end close together. A job whose filter
# matches no test fails the run (count_results.py).
tr=LC_ALL=tr_TR.UTF-8
locale_tests='*_Locale:*_Locale/*'
jobs=("wine-wizard_tests-1 wizard_tests * GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=0"
  "wine-wizard_tests-2 wizard_tests * GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=1"
  "wine-download_tests download_tests *"
  "wine-wizard_tests-tr wizard_tests $locale_tests $tr"
  "wine-database_tests database_tests *"
  "wine-download_tests-tr download_tests $locale_tests $tr"
  "wine-rules_tests rules_tests *"
  "wine-rules_tests-tr rules_tests $locale_tests $tr")
# A test exe that this list does not name yet runs whole.
for exe in "$WIN_BUILD"/*_tests.exe; do
  exe=$(basename "$exe" .exe)
  [[ " ${jobs[*]} " == *" $exe "* ]] || jobs+=("wine-$exe $exe *")
done
queue=$RESULTS/wine-queue
printf '%s\n' "${jobs[@]}" >"$queue"
# Two lanes side by side, each with its own prefix, display and TDS test server.
for lane in 0 1; do
  WINEPREFIX=${LANE_PREFIXES[$lane]} "$ROOT/tests/support/with_database_peers.sh" \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$ROOT/scripts/wine-lane.sh" "$queue" >"$RESULTS/lane$lane.log" 2>&1 &
  lane_pids[$lane]=$!
  sleep 2  # xvfb-run -a takes the first free display: let the first lane's server claim its own
done
wait "${lane_pids[@]}"
for job in "${jobs[@]}"; do
  name=${job%% *}
  echo "== $name"
  grep -E "^\[  FAILED  \] |: Failure$|^Expected|Which is|Value of|^  Actual" "$RESULTS/$name.out" 2>/dev/null | head -60
done
cat "$RESULTS"/lane?.log
# The fleet report's page (made by the platform tests above) opened in headless Chromium: one screenshot.
echo "== fleet report in a browser"
if REPORT_SCREENSHOT_REMAKE=0 timeout 180 "$ROOT/scripts/report-screenshot.sh" "$RESULTS/fleet-report.png" \
  >"$RESULTS/screenshot.log" 2>&1; then echo "ok the fleet report's page opens in a browser" >"$RESULTS/screenshot-check.txt"
else echo "not ok the fleet report's page did not open in a browser" >"$RESULTS/screenshot-check.txt"; fi
cat "$RESULTS/screenshot.log"
# The figures, in their short mode; a figure worse than its goal is reported, a broken benchmark fails.
echo "== benchmarks (short)"
if bench/run_all.sh --quick >"$RESULTS/bench.log" 2>&1; then echo "ok benchmarks run" >"$RESULTS/bench-check.txt"
else echo "not ok benchmarks broke" >"$RESULTS/bench-check.txt"; fi
cat "$RESULTS/bench.log"
echo "$WIN_BUILD_NOTE"
python3 "$ROOT/scripts/count_results.py" "$RESULTS"
