#!/usr/bin/env bash
# Sets up, builds and starts the wizard under Wine with the demo companion tool.
# With a display it opens the wizard there. Without one it runs under Xvfb, walks through every page and
# saves a picture of each in build/screenshots/ (SCALE=150 for 150 %, SCALE=200 for 200 %).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
"$ROOT/scripts/setup.sh"
source "$ROOT/scripts/wine-env.sh"
mkdir -p build
echo "building..."
for preset in windows "$WIN_PRESET"; do
  cmake --preset "$preset" >/dev/null
done
cmake --build --preset windows --target VelmoraSetup >build/run-build.log 2>&1 || { tail -30 build/run-build.log; exit 1; }
cmake --build --preset "$WIN_PRESET" --target VelmoraSetup tools_double tour >>build/run-build.log 2>&1 \
  || { tail -30 build/run-build.log; exit 1; }
SCALE=${SCALE:-100}
export WINEPREFIX=$ROOT/build/demo-prefix-$SCALE
"$ROOT/scripts/prepare-wine.sh"

# The program folder: the wizard, its settings and the companion tool (the demo double as tools.jar).
DEMO=$ROOT/build/demo
rm -rf "$DEMO"; mkdir -p "$DEMO"
cp "$WIN_BUILD/VelmoraSetup.exe" "$WIN_BUILD/VelmoraSetup.ini" "$DEMO/"
cp "$WIN_BUILD/tools_double.exe" "$DEMO/tools.jar"
cp "$ROOT/tests/support/demo_tools_double.ini" "$DEMO/tools_double.ini" 2>/dev/null || true
# Java is taken as installed unless NO_JAVA=1 (then "İleri" opens the download window).
JAVA="$WINEPREFIX/drive_c/Program Files/Java"
if [ "${NO_JAVA:-0}" = 1 ]; then rm -rf "$JAVA"; else mkdir -p "$JAVA"; fi
# Screen scaling: the prefix's DPI.
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:%08x\n' $((96 * SCALE / 100)) \
  >"$WINEPREFIX/dpi.reg"

export WINE WINESERVER DEMO
if [ -n "${DISPLAY:-}" ]; then
  "$WINE" regedit /S "$WINEPREFIX/dpi.reg"
  cd "$DEMO" && exec "$WINE" VelmoraSetup.exe
fi
SHOTS=$ROOT/build/screenshots/$SCALE
rm -rf "$SHOTS"; mkdir -p "$SHOTS"
cp "$WIN_BUILD/tour.exe" "$DEMO/"
export SHOTS
"$WINESERVER" -k >/dev/null 2>&1 || true
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$WINESERVER" -p; "$WINE" regedit /S "$WINEPREFIX/dpi.reg"; "$WINE" cmd /c exit >/dev/null 2>&1
  cd "$DEMO"
  "$WINE" VelmoraSetup.exe & app=$!
  "$WINE" tour.exe "Z:${SHOTS//\//\\}"; rc=$?
  wait $app; "$WINESERVER" -k; exit $rc'
echo "screenshots: $SHOTS"
ls "$SHOTS"
