#!/usr/bin/env bash
# Runs every benchmark and prints one line per figure (full runs by default; --quick for CI).
# Exits non-zero when a benchmark itself breaks; a figure worse than its goal only shows "[goal missed]".
set -uo pipefail
BENCH=$(cd "$(dirname "$0")" && pwd)
source "$BENCH/../scripts/wine-env.sh"
echo "== benchmarks $(date -u +%Y-%m-%d) ${1:-(full)}; $WIN_BUILD_NOTE"
failed=0
for script in exe_size start download zip ui report; do
  "$BENCH/$script.sh" "$@" || { echo "bench: $script.sh broke (exit $?)"; failed=1; }
done
exit $failed
