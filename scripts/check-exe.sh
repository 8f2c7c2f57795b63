#!/usr/bin/env bash
# Checks the shipped 32-bit exe: only system DLLs imported, manifest and version resource inside, and,
# when it is signed, a signature whose digest matches the file. Prints "ok ..." / "not ok ..." lines and
# ends with 1 when any check failed (the build runs it before it signs the exe).
#   scripts/check-exe.sh [exe]      (default: build/windows/VelmoraSetup.exe)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$ROOT/build/windows/VelmoraSetup.exe}
dump=$(i686-w64-mingw32-objdump -p "$exe" 2>/dev/null)
failed=0
check() { if eval "$2"; then echo "ok $1"; else echo "not ok $1"; failed=1; fi; }
system_dlls='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|shlwapi|ole32|oleaut32|advapi32|winhttp|odbc32|wintrust|crypt32|bcrypt|windowscodecs|msvcrt|ws2_32|version|uxtheme|api-ms-win-[a-z0-9-]+)\.dll$'
imports=$(echo "$dump" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
echo "imports: $(echo $imports)"
check "exe is 32-bit GUI" '[[ "$dump" == *"file format pei-i386"* ]] && echo "$dump" | grep -q "Subsystem.*0*2"'
check "exe imports only system DLLs" '! echo "$imports" | grep -vE "$system_dlls" | grep -q .'
# At start, before any code of ours runs, Windows resolves the import table: only the DLLs Windows keeps as
# known DLLs (always from the system folder) and comctl32 (taken from WinSxS through the manifest) may be
# there; the other system DLLs are loaded when first called, after the DLL search is limited to the system folder.
known_dlls='^(kernel32|user32|gdi32|comdlg32|shell32|shlwapi|ole32|oleaut32|advapi32|msvcrt|comctl32)\.dll$'
check "exe loads at start only known DLLs (and comctl32 through its manifest)" '! echo "$imports" | grep -vE "$known_dlls" | grep -q .'
check "exe carries its manifest" 'grep -aq "PerMonitorV2" "$exe" && grep -aq "asInvoker" "$exe" && grep -aq "Microsoft.Windows.Common-Controls" "$exe"'
check "exe carries version 1.0.0.1" 'python3 -c "import sys; d=open(sys.argv[1],\"rb\").read(); sys.exit(0 if \"1.0.0.1\".encode(\"utf-16-le\") in d and \"VelmoraSetup\".encode(\"utf-16-le\") in d else 1)" "$exe"'
# A signed exe (a release): the certificate table is the file's last part, and the digest the signature
# carries is the file's own. An unsigned exe passes and says so.
read -r signature_start signature_size < <(echo "$dump" | awk '$1 == "Entry" && $2 == "4" {print $3, $4; exit}')
if [ -n "${signature_size:-}" ] && [ "$((16#$signature_size))" -ne 0 ]; then
  check "exe's signature is its last part" '[ "$((16#$signature_start + 16#$signature_size))" -eq "$(stat -c %s "$exe")" ]'
  verify=$(osslsigncode verify -in "$exe" -ignore-cdp 2>&1)
  current=$(echo "$verify" | sed -n 's/^Current message digest *: *//p' | tr -d ' ')
  calculated=$(echo "$verify" | sed -n 's/^Calculated message digest *: *//p' | tr -d ' ')
  signer=$(echo "$verify" | sed -n 's/^[[:space:]]*Subject: *//p' | head -1)
  check "exe is signed ($signer) and its digest matches" '[ -n "$current" ] && [ "$current" = "$calculated" ]'
else
  echo "ok exe is unsigned"
fi
exit $failed
