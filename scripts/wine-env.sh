# Sourced by the other scripts: picks the Wine that this machine can run and the matching build.
# A kernel without 32-bit support cannot start 32-bit Wine; the tests then run the 64-bit build of
# the same sources under wine64, and the 32-bit exe is built and inspected but not started.
ROOT=${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  WINE=/usr/lib/wine/wine
  WIN_PRESET=windows
else
  WINE=/usr/lib/wine/wine64
  export WINELOADER=/usr/lib/wine/wine64
  WIN_PRESET=windows64
fi
WINESERVER=/usr/lib/wine/wineserver
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export WINEPREFIX=${WINEPREFIX:-$ROOT/build/wineprefix}
WIN_BUILD=$ROOT/build/$WIN_PRESET
# The Turkish locale, generated once under the build folder (Wine garbles non-ASCII paths without it).
export LOCPATH=$ROOT/build/locale
