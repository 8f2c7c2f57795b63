#!/usr/bin/env bash
# Sets up, builds and starts the wizard under Wine with the demo companion tool.
# With a display it opens the wizard there. Without one it runs under Xvfb, walks through every page and
# saves a picture of each in build/screenshots/ (SCALE=150 for 150 %, SCALE=200 for 200 %).
# NO_JAVA=1 starts without a Java folder: a local test server (127.0.0.1) serves a signed demo package, and
# the download window fetches, checks and unpacks it before the wizard goes on.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
"$ROOT/scripts/setup.sh"
source "$ROOT/scripts/wine-env.sh"
mkdir -p build
echo "building..."
echo "$WIN_BUILD_NOTE"
for preset in windows "$WIN_PRESET"; do
  cmake --preset "$preset" >/dev/null
done
cmake --build --preset windows --target VelmoraSetup >build/run-build.log 2>&1 || { tail -30 build/run-build.log; exit 1; }
cmake --build --preset "$WIN_PRESET" --target VelmoraSetup tools_double tour fake_installer >>build/run-build.log 2>&1 \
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
TOUR_MODE=
if [ "${NO_JAVA:-0}" = 1 ]; then
  rm -rf "$JAVA" "$WINEPREFIX/drive_c/Program Files (x86)/Java"
  HTTP=$ROOT/build/demo-http
  rm -rf "$HTTP"; mkdir -p "$HTTP"
  python3 "$ROOT/tests/support/http_server.py" --control "$HTTP" --installer "$WIN_BUILD/fake_installer.exe" \
    --lifetime 900 >/dev/null 2>&1 &
  # Making its signed packages takes a few seconds, and over a minute on a loaded machine.
  for _ in $(seq 900); do [ -s "$HTTP/port" ] && break; sleep 0.2; done
  [ -s "$HTTP/port" ] || { echo "the demo download server did not start"; cat "$HTTP/error.txt" 2>/dev/null; exit 1; }
  # The package the program asks for: x64 on a 64-bit Windows (a prefix with a 32-bit system folder
  # beside the 64-bit one, where the 32-bit program runs under WOW64), i586 on a 32-bit one.
  width=i586; [ -d "$WINEPREFIX/drive_c/windows/syswow64" ] && width=x64
  # Slow enough to watch: 8 KiB every 150 ms.
  printf 'body=good-%s.zip\nchunk=8192\ndelay_ms=150\n' "$width" >"$HTTP/scenario.txt"
  sed -i "s/^Host=.*/Host=127.0.0.1:$(cat "$HTTP/port")/" "$DEMO/VelmoraSetup.ini"
  # Plain HTTP: the package served carries its pin, as a clinic without HTTPS sets it.
  pin=$(sha256sum "$HTTP/good-$width.zip" | cut -d' ' -f1)
  sed -i "s/^Sha256X64=.*/Sha256X64=$pin/; s/^Sha256I586=.*/Sha256I586=$pin/" "$DEMO/VelmoraSetup.ini"
  # The demo installer is signed by the test server's own publisher, not by the runtime's.
  sed -i "s/^Publisher=.*/Publisher=Velmora Test trusted Publisher/" "$DEMO/VelmoraSetup.ini"
  export VELMORA_DEMO_JAVA=1 TRUST_CERT="Z:${HTTP//\//\\}\\trusted-ca.der"
  TOUR_MODE=--download
else
  mkdir -p "$JAVA"
fi
# Screen scaling: the prefix's DPI.
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:%08x\n' $((96 * SCALE / 100)) \
  >"$WINEPREFIX/dpi.reg"

export WINE WINESERVER DEMO TOUR_MODE
if [ -n "${DISPLAY:-}" ]; then
  "$WINE" regedit /S "$WINEPREFIX/dpi.reg"
  [ -n "${TRUST_CERT:-}" ] && (cd "$DEMO" && "$WINE" "$WIN_BUILD/tour.exe" --trust "$TRUST_CERT")
  cd "$DEMO" && exec "$WINE" VelmoraSetup.exe
fi
SHOTS=$ROOT/build/screenshots/$SCALE
rm -rf "$SHOTS"; mkdir -p "$SHOTS"
cp "$WIN_BUILD/tour.exe" "$DEMO/"
export SHOTS
"$WINESERVER" -k >/dev/null 2>&1 || true
# Every step has a bound: a tour that fails or stalls ends the wizard too, and the script says why.
rc=0
timeout 1500 xvfb-run -a -s "-screen 0 1920x1200x24" bash -c '
  "$WINESERVER" -p; timeout 120 "$WINE" regedit /S "$WINEPREFIX/dpi.reg"; timeout 120 "$WINE" cmd /c exit >/dev/null 2>&1
  cd "$DEMO"
  if [ -n "${TRUST_CERT:-}" ]; then
    timeout 120 "$WINE" tour.exe --trust "$TRUST_CERT" || { echo "demo: the test root could not be trusted"; "$WINESERVER" -k; exit 1; }
  fi
  timeout 1200 "$WINE" VelmoraSetup.exe & app=$!
  timeout 1100 "$WINE" tour.exe "Z:${SHOTS//\//\\}" $TOUR_MODE; rc=$?
  [ $rc = 124 ] && echo "demo: the tour did not finish within its time"
  # A tour that failed leaves the wizard open: end it rather than wait for it.
  [ $rc = 0 ] || "$WINESERVER" -k
  wait $app; "$WINESERVER" -k; exit $rc' || rc=$?
[ -n "${HTTP:-}" ] && touch "$HTTP/stop"
if [ $rc != 0 ]; then
  echo "demo: the walk through the wizard failed (exit code $rc); screenshots so far in $SHOTS"
  echo "$WIN_BUILD_NOTE"
  exit $rc
fi
echo "screenshots: $SHOTS"
ls "$SHOTS"
echo "$WIN_BUILD_NOTE"
