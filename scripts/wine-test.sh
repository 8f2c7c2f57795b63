#!/usr/bin/env bash
# Runs one Windows test exe under Wine and Xvfb, for working on a test by hand:
#   scripts/wine-test.sh build/windows64/wizard_tests.exe --gtest_filter='PageFlow.*'
# WINEPREFIX may point at a prefix of one's own (it is made on first use).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/wine-env.sh"
"$ROOT/scripts/prepare-wine.sh"
exe=$(realpath "$1"); shift
"$WINESERVER" -k >/dev/null 2>&1 || true
export WINE WINESERVER
cd "$(dirname "$exe")"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '"$WINESERVER" -p; "$WINE" cmd /c exit >/dev/null 2>&1; "$WINE" "$0" "$@"; rc=$?; "$WINESERVER" -k; exit $rc' "$exe" "$@"
