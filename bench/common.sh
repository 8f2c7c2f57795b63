# Sourced by the bench scripts: where the programs are, how Wine runs, the run count.
#   BENCH_WIN_BUILD     Windows build that runs here (default: the one scripts/wine-env.sh picks)
#   BENCH_EXE32         the shipped 32-bit exe (default: build/windows/VelmoraSetup.exe)
#   BENCH_NATIVE_BUILD  native build (default: build/native)
#   WINEPREFIX          Wine prefix (default: scripts/wine-env.sh's)
# A script exits non-zero only when the benchmark itself breaks; a figure worse than its goal is
# printed with "[goal missed]" and the script still exits 0.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$ROOT/scripts/wine-env.sh"
BENCH_WIN_BUILD=${BENCH_WIN_BUILD:-$WIN_BUILD}
BENCH_EXE32=${BENCH_EXE32:-$ROOT/build/windows/VelmoraSetup.exe}
BENCH_NATIVE_BUILD=${BENCH_NATIVE_BUILD:-$ROOT/build/native}
BENCH_DATA=${BENCH_DATA:-$ROOT/build/bench-data}
mkdir -p "$BENCH_DATA"

QUICK=0
for arg in "$@"; do
  case $arg in
    --quick) QUICK=1 ;;
    *) echo "unknown argument: $arg" >&2; exit 2 ;;
  esac
done

fail() { echo "bench: $*" >&2; exit 1; }

# Builds the named targets when the build folder is configured (quick when they are up to date).
ensure_built() {
  local dir=$1; shift
  [ -f "$dir/build.ninja" ] || fail "$dir is not configured (run scripts/test.sh or cmake --preset first)"
  cmake --build "$dir" -j2 --target "$@" >"$BENCH_DATA/build.log" 2>&1 \
    || { tail -30 "$BENCH_DATA/build.log" >&2; fail "building $* in $dir failed"; }
}

# "goal met" / "goal missed" for a comparison written as a Python expression.
verdict() { python3 -c "import sys; print('[goal met]' if ($1) else '[goal missed]')"; }

# A free TCP port on 127.0.0.1.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The package both the download and the extraction figures use: ~30 MB, shaped like a runtime package
# (one large installer that does not compress, and a few hundred small files that do). Made once.
PACKAGE=$BENCH_DATA/package.zip
make_package() {
  [ -f "$PACKAGE" ] && return 0
  python3 "$ROOT/bench/make_package.py" "$PACKAGE.tmp" && mv "$PACKAGE.tmp" "$PACKAGE" || fail "cannot make the package"
}

# Runs a bash snippet with Wine under a virtual X display: Wine's background processes started first,
# ended afterwards. The snippet sees WINE, WINESERVER and the variables exported before.
wine_session() {
  "$ROOT/scripts/prepare-wine.sh" >/dev/null 2>&1 || fail "cannot prepare the Wine prefix"
  "$WINESERVER" -k >/dev/null 2>&1 || true
  export WINE WINESERVER
  # Bounded: a benchmark program that hangs ends the snippet, and the script reports it as broken.
  timeout 1500 xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$WINESERVER" -p; timeout 120 "$WINE" cmd /c exit >/dev/null 2>&1
    timeout 1200 bash -c "$0"; rc=$?
    [ $rc = 124 ] && echo "bench: the run did not finish within 20 minutes" >&2
    "$WINESERVER" -k; exit $rc' "$1"
}

# A Linux path as Wine sees it (drive Z:).
winpath() { echo "Z:${1//\//\\}"; }
