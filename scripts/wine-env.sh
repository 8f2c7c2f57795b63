# Sourced by the other scripts: picks the Wine that this machine can run and the matching build.
# The tests, the demo and the benchmarks run the shipped 32-bit build under 32-bit Wine (setup.sh makes
# that possible on a kernel without 32-bit support, through qemu-user). Only where 32-bit Wine still
# cannot start do they fall back to the 64-bit build of the same sources under wine64; WIN_BUILD_NOTE
# then says so, and the scripts print it in their last lines.
ROOT=${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
# Wine's WinHTTP takes a Linux proxy variable as the machine's proxy: the tests and the demo talk to
# 127.0.0.1 only, and the proxy tests name their own proxy.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  WINE=/usr/lib/wine/wine
  WIN_PRESET=windows
  WIN_BUILD_NOTE="build under test: the shipped 32-bit (i686) VelmoraSetup.exe and its tests, under 32-bit Wine"
  # Wine's odbc32 hands every call to the unixODBC of Wine's own architecture, and so to its drivers.
  export ODBC_DRIVER_DIR=${ODBC_DRIVER_DIR:-/usr/lib/i386-linux-gnu/odbc}
else
  WINE=/usr/lib/wine/wine64
  export WINELOADER=/usr/lib/wine/wine64
  WIN_PRESET=windows64
  WIN_BUILD_NOTE="NOT the shipped build: 32-bit Wine cannot start on this machine, so the 64-bit build of the same sources ran under wine64; the shipped 32-bit exe was built and inspected but not executed"
fi
WINESERVER=/usr/lib/wine/wineserver
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)
export WINEDEBUG=${WINEDEBUG:--all}
# winedbg off: a program that crashes ends at once with its code instead of waiting in the debugger.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d;winedbg.exe=d"
export WINEPREFIX=${WINEPREFIX:-$ROOT/build/wineprefix}
WIN_BUILD=$ROOT/build/$WIN_PRESET
# The Turkish locale, generated once under the build folder (Wine garbles non-ASCII paths without it).
export LOCPATH=$ROOT/build/locale
