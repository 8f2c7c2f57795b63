#!/usr/bin/env bash
# Makes the folder IT copies: dist/VelmoraSetup-<version>/ with the exe (signed when VELMORA_SIGN_CERT and
# VELMORA_SIGN_KEY are set; see scripts/sign-exe.sh), VelmoraSetup.ini, cevap_ornek.ini, the README's IT
# sections as an offline page (BT_kurulum.html) and SHA256SUMS.
#   scripts/release.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
BUILD=$ROOT/build/windows
# Relinked every time: the build checks and signs the exe only when it links it, with the certificate given now.
cmake --preset windows >/dev/null
rm -f "$BUILD/VelmoraSetup.exe"
mkdir -p "$BUILD"
if ! cmake --build --preset windows --target VelmoraSetup >"$BUILD/release-build.log" 2>&1; then
  tail -20 "$BUILD/release-build.log" >&2
  echo "release: the build failed; no folder made" >&2
  exit 1
fi
# The exe's checks and the signing step's line.
grep -E '^(ok|not ok) |^VelmoraSetup.exe: ' "$BUILD/release-build.log"
exe=$BUILD/VelmoraSetup.exe
[ -f "$exe" ] || { echo "release: the build made no exe" >&2; exit 1; }
version=$(python3 - "$exe" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
# The version resource's VS_FIXEDFILEINFO follows its "VS_VERSION_INFO" key (the bare signature value also
# occurs in the code that reads it).
key = data.find("VS_VERSION_INFO".encode("utf-16-le"))
at = data.find(struct.pack("<I", 0xFEEF04BD), key) if key >= 0 else -1
if at < 0:
    sys.exit("no version resource")
ms, ls = struct.unpack_from("<II", data, at + 8)
print(f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}")
PY
)
out=$ROOT/dist/VelmoraSetup-$version
rm -rf "$out"
mkdir -p "$out"
cp "$exe" "$BUILD/VelmoraSetup.ini" "$BUILD/cevap_ornek.ini" "$out/"
python3 "$ROOT/scripts/readme_page.py" "$ROOT/README.md" "$out/BT_kurulum.html" \
  "For IT: rolling it out to many PCs" "Settings: \`VelmoraSetup.ini\` (beside the exe)" \
  "Unattended run (many PCs with the same choices)" "What a Windows machine needs" "The setup log"
(cd "$out" && sha256sum VelmoraSetup.exe VelmoraSetup.ini cevap_ornek.ini BT_kurulum.html >SHA256SUMS)
echo "release: $out"
