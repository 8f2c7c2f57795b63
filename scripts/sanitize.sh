#!/usr/bin/env bash
# Builds the native rules tests with AddressSanitizer and UndefinedBehaviorSanitizer into build/sanitize
# and runs them:  scripts/sanitize.sh <GoogleTest XML report>
# Any sanitizer report fails the run. Prints one line on success, the failures otherwise.
# The compiler is gcc (Debian 12's clang 14 crashes on some of the test sources); SANITIZE_CC and
# SANITIZE_CXX choose another.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
XML=${1:?usage: scripts/sanitize.sh <xml report>}
case $XML in /*) ;; *) XML=$PWD/$XML ;; esac
BUILD=${VELMORA_SANITIZE_BUILD:-$ROOT/build/sanitize}
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac

CC=${SANITIZE_CC:-gcc}
CXX=${SANITIZE_CXX:-g++}
# The flags go to every target, the rules library under test included.
FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
mkdir -p "$BUILD"
if ! { cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON \
         -DCMAKE_C_COMPILER=$CC -DCMAKE_CXX_COMPILER=$CXX -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
         -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
       && cmake --build "$BUILD" -j2 --target rules_tests; } >"$BUILD/build.log" 2>&1; then
  echo "sanitize: build failed ($BUILD/build.log):"
  tail -30 "$BUILD/build.log"
  exit 1
fi

LOG=$BUILD/rules_tests.log
mkdir -p "$(dirname "$XML")"
rm -f "$XML"
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$BUILD/rules_tests" --gtest_output="xml:$XML" >"$LOG" 2>&1
rc=$?
if [ $rc -eq 0 ]; then
  echo "sanitize: rules_tests $(grep -oE '[0-9]+ tests? from [0-9]+ test suites? ran' "$LOG" | head -1), all passed under ASan+UBSan ($CXX)"
  exit 0
fi
echo "sanitize: rules_tests failed (exit $rc, $LOG):"
grep -E '^\[ +FAILED +\]|Failure|Expected|Which is|Value of|Actual|ERROR: |runtime error|SUMMARY' "$LOG" | head -40
# A sanitizer stops the run before GoogleTest writes its report; the report then says so.
if [ ! -s "$XML" ]; then
  cat >"$XML" <<XMLEOF
<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="1" failures="1" errors="0" name="AllTests">
  <testsuite name="Sanitizers" tests="1" failures="1" errors="0">
    <testcase name="RulesTestsUnderAsanAndUbsan" status="run" classname="Sanitizers">
      <failure message="rules_tests stopped with exit code $rc; see $LOG"/>
    </testcase>
  </testsuite>
</testsuites>
XMLEOF
fi
exit 1
