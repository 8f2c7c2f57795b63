#!/usr/bin/env bash
# One lane of the Windows test run (test.sh starts two side by side): takes the next job from a shared
# queue file until it is empty, and runs it under Wine in this lane's own prefix and on this lane's own
# display. Started inside xvfb-run and tests/support/with_database_peers.sh, so the lane has its own
# display and its own TDS test server, and its jobs never meet the other lane's windows, files or server.
#   scripts/wine-lane.sh QUEUE_FILE
# A job is one line: <report name> <test exe name> <gtest filter> [NAME=value...], the assignments being
# the job's own environment (LC_ALL for the Turkish pass, GTEST_SHARD_INDEX for a part of an exe). Each job leaves
# $RESULTS/<report name>.xml (or a line in $RESULTS/crashed.txt) and its output in $RESULTS/<report name>.out.
# Environment: RESULTS WIN_BUILD WINE WINESERVER WINEPREFIX (from test.sh).
set -uo pipefail
queue=$1

# Takes the first line off the queue; false when the queue is empty.
next_job() {
  local line
  {
    flock 9
    line=$(head -n 1 "$queue")
    [ -n "$line" ] && sed -i 1d "$queue"
  } 9>>"$queue.lock"
  [ -n "$line" ] || return 1
  job=$line
}

"$WINESERVER" -p
"$WINE" cmd /c exit >/dev/null 2>&1
while next_job; do
  set -f; set -- $job; set +f
  name=$1 exe=$2 filter=$3
  shift 3
  (
    cd "$WIN_BUILD" || exit 1
    for assignment in "$@"; do export "$assignment"; done
    timeout 1200 "$WINE" "$exe.exe" --gtest_filter="$filter" --gtest_output="xml:Z:${RESULTS//\//\\}\\$name.xml"
  ) >"$RESULTS/$name.out" 2>&1
  [ -f "$RESULTS/$name.xml" ] || echo "$name" >>"$RESULTS/crashed.txt"
done
"$WINESERVER" -k
