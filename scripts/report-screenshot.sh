#!/usr/bin/env bash
# The fleet report's page as a browser shows it: the real exe makes the page from twenty result files
# (the FleetReportProgram test under Wine), then headless Chromium opens it and saves a screenshot.
#   scripts/report-screenshot.sh [<out.png>]     (default: docs/screenshots/fleet-report.png)
# Without Chromium (Debian's "chromium" package) it says so and exits 0, so a test run without a browser
# still passes quickly.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/wine-env.sh"
out=${1:-$ROOT/docs/screenshots/fleet-report.png}
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "report-screenshot: skipped (no chromium installed)"
  exit 0
fi
page=$WIN_BUILD/fleet-report/rapor.html
if [ ! -f "$page" ] || [ "${REPORT_SCREENSHOT_REMAKE:-1}" = 1 ]; then
  "$ROOT/scripts/wine-test.sh" "$WIN_BUILD/platform_tests.exe" \
    --gtest_filter='FleetReportProgram.TwentyResultsGiveTheRightGroupsAndCounts' >/dev/null
fi
[ -f "$page" ] || { echo "report-screenshot: the page was not made" >&2; exit 1; }
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
# No network: the page must show whole without anything from outside.
timeout 120 "$browser" --headless --no-sandbox --disable-gpu --user-data-dir="$profile" --no-first-run \
  --proxy-server='127.0.0.1:9' --hide-scrollbars --window-size=1280,1500 --screenshot="$out" "file://$page" \
  >/dev/null 2>&1
[ -s "$out" ] || { echo "report-screenshot: no screenshot" >&2; exit 1; }
echo "ok report-screenshot: $out"
