#!/usr/bin/env bash
# The fleet report over 10 000 result files (one folder per PC, as on the share): the real exe under Wine,
# /report=<folder> /quiet, timed from start to exit (goal: a few seconds, ≤ 5 s). --quick: 2 000 files.
source "$(dirname "$0")/common.sh"
count=$([ $QUICK = 1 ] && echo 2000 || echo 10000)
[ -f "$BENCH_EXE32" ] || fail "$BENCH_EXE32 is missing (build the windows preset first)"
folder=$BENCH_DATA/report-$count
if [ ! -f "$folder/.made" ]; then
  rm -rf "$folder"
  python3 - "$folder" "$count" <<'PY' || fail "cannot make the result files"
import json, os, sys
folder, count = sys.argv[1], int(sys.argv[2])
causes = ["not_sysadmin", "restart_pending", "no_space", "component_failed", "proxy", "download_failed"]
for i in range(count):
    pc = f"KLINIK-{i:05d}"
    os.makedirs(os.path.join(folder, pc), exist_ok=True)
    failed = i % 4 == 0
    steps = [{"name": "inspection", "outcome": "done", "reason": "", "cause": "", "seconds": 14.2},
             {"name": "Sql Server 2019", "outcome": "failed" if failed else "done",
              "reason": "ayrıntı" if failed else "", "cause": causes[i % len(causes)] if failed else "", "seconds": 300}]
    result = {"format": 1, "kind": "setup", "computer": pc, "user": "KLINIK\\kurulum",
              "started": "2024-05-03T09:00:00Z", "ended": "2024-05-03T09:12:30Z", "version": "1.4.0.0",
              "command_line": "VelmoraSetup.exe /answers=cevap.ini /quiet", "exit_code": 21 if failed else 0,
              "exit_meaning": "", "log": "VelmoraSetup.log", "steps": steps}
    with open(os.path.join(folder, pc, "VelmoraSetup.json"), "w", encoding="utf-8") as f:
        json.dump(result, f, ensure_ascii=False)
open(os.path.join(folder, ".made"), "w").close()
PY
fi
export BENCH_EXE32 folder count
wine_session '
  win_folder="Z:$(echo "$folder" | tr / \\\\)"
  out="$folder.html"; rm -f "$out" "$folder.csv"
  "$WINE" "$BENCH_EXE32" /report="$win_folder" /quiet >/dev/null 2>&1  # warm: the files in the page cache
  started=$(date +%s.%N)
  "$WINE" "$BENCH_EXE32" /report="$win_folder" /out="Z:$(echo "$out" | tr / \\\\)" /quiet >/dev/null 2>&1; rc=$?
  ended=$(date +%s.%N)
  [ $rc = 0 ] && [ -s "$out" ] || { echo "bench: the report failed (exit $rc)" >&2; exit 1; }
  seconds=$(echo "$ended - $started" | bc -l)
  verdict=$(python3 -c "import sys; print(\"[goal met]\" if float(sys.argv[1]) <= 5 else \"[goal missed]\")" "$seconds")
  printf "fleet report: %s result files read and the page written in %.2f s under Wine (goal ≤ 5 s) %s\n" \
    "$count" "$seconds" "$verdict"
' || fail "the report benchmark failed"
