#!/usr/bin/env bash
# The shipped exe's size and the DLLs it imports (goal: ≤ 512 KiB, system DLLs only), and where its bytes
# come from, read from the link map written beside it (bench/map_breakdown.py).
source "$(dirname "$0")/common.sh"
[ -f "$BENCH_EXE32" ] || fail "$BENCH_EXE32 is missing (build the windows preset first)"
objdump=i686-w64-mingw32-objdump
$objdump -f "$BENCH_EXE32" | grep -q 'pei-i386' || fail "$BENCH_EXE32 is not a 32-bit exe"
kib=$(( ($(stat -c %s "$BENCH_EXE32") + 1023) / 1024 ))
dlls=$($objdump -p "$BENCH_EXE32" | sed -n 's/^\s*DLL Name: //p' | sort -fu)
[ -n "$dlls" ] || fail "no imports read from $BENCH_EXE32"
# DLLs that every Windows has; anything else (a MinGW runtime, zlib1.dll...) would have to ship beside.
system='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|comctl32|comdlg32|winhttp|odbc32|wintrust|crypt32|bcrypt|windowscodecs|msvcrt|ws2_32|version|uxtheme|api-ms-win-[a-z0-9-]+)\.dll$'
others=$(echo "$dlls" | grep -viE "$system" | tr '\n' ' ')
list=$(echo "$dlls" | tr '\n' ' ' | sed 's/ $//')
echo "exe size: $(basename "$BENCH_EXE32") (32-bit) $kib KiB; imports: $list; non-system: ${others:-none} $(verdict "$kib <= 512 and not '${others}'.strip()")"
map=${BENCH_EXE32%.exe}.map
[ -f "$map" ] && ! [ "$map" -ot "$BENCH_EXE32" ] || fail "$map is missing or older than the exe (build the windows preset again)"
python3 "$ROOT/bench/map_breakdown.py" "$map" "$ROOT/src" "$(stat -c %s "$BENCH_EXE32")" || fail "cannot read $map"
