"""Adds up the GoogleTest XML reports and the exe check; prints 'N passed, N failed'.

A report in which no test ran counts as a failure: its job's filter matched nothing (a test renamed or a
marker lost), and a run that silently skips tests must not pass."""
import pathlib
import sys
import xml.etree.ElementTree as ET

results = pathlib.Path(sys.argv[1])
passed = failed = 0
for report in sorted(results.glob("*.xml")):
    try:
        root = ET.parse(report).getroot()
    except ET.ParseError:
        print(f"{report.name}: unreadable report")
        failed += 1
        continue
    ran = 0
    for case in root.iter("testcase"):
        if case.get("status") == "notrun" or case.get("result") == "skipped":
            continue
        ran += 1
        if case.find("failure") is not None or case.find("error") is not None:
            failed += 1
            print(f"FAILED {report.stem}: {case.get('classname')}.{case.get('name')}")
        else:
            passed += 1
    if ran == 0:
        print(f"FAILED {report.stem}: no test ran (the job's filter matches no test)")
        failed += 1
for check in sorted(results.glob("*-check.txt")):
    for line in check.read_text().splitlines():
        if line.startswith("ok "):
            passed += 1
        elif line.startswith("not ok "):
            failed += 1
crashed = results / "crashed.txt"
if crashed.exists():
    for name in crashed.read_text().split():
        print(f"FAILED {name}: the test program ended without a report")
        failed += 1
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed or passed == 0 else 0)
