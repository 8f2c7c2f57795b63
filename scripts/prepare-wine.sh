#!/usr/bin/env bash
# Makes the Wine prefix the tests and the demo run in (once; quiet when it is already there).
set -euo pipefail
source "$(dirname "$0")/wine-env.sh"
if [ ! -d "$LOCPATH/tr_TR.UTF-8" ]; then
  mkdir -p "$LOCPATH"
  localedef -i tr_TR -f UTF-8 "$LOCPATH/tr_TR.UTF-8" >/dev/null 2>&1 || true
  localedef -i en_US -f UTF-8 "$LOCPATH/en_US.UTF-8" >/dev/null 2>&1 || true
fi
# ".jar" opens with Java, as a clinic PC has it from its Java setup: HKCR\.jar -> jarfile, whose open
# command is javaw.exe -jar "%1" %*. The program checks that before it starts tools.jar. Under Wine, cmd
# runs the companion double (an exe named tools.jar) itself, so the javaw.exe named here only has to exist.
# Done once per prefix, also in a prefix made before this step was added.
register_jar() {
  [ -f "$WINEPREFIX/.velmora-jar" ] && return 0
  local javapath="$WINEPREFIX/drive_c/Program Files/Common Files/Oracle/Java/javapath"
  mkdir -p "$javapath"
  [ -f "$javapath/javaw.exe" ] || cp "$WINEPREFIX/drive_c/windows/system32/hostname.exe" "$javapath/javaw.exe"
  cat > "$WINEPREFIX/velmora-jar.reg" <<'REG'
REGEDIT4

[HKEY_CLASSES_ROOT\.jar]
@="jarfile"

[HKEY_CLASSES_ROOT\jarfile\shell\open\command]
@="\"C:\\Program Files\\Common Files\\Oracle\\Java\\javapath\\javaw.exe\" -jar \"%1\" %*"
REG
  timeout 300 "$WINE" regedit /S "$WINEPREFIX/velmora-jar.reg" >/dev/null 2>&1 || true
  timeout 300 "$WINESERVER" -w || true
  touch "$WINEPREFIX/.velmora-jar"
}
# A prefix is kept only when it was made for the Wine in use and that Wine starts a program in it: a
# prefix made by wine64 alone has no 32-bit system folder, and every 32-bit program dies in it with
# "could not load kernel32.dll".
if [ "$(cat "$WINEPREFIX/.velmora-ready" 2>/dev/null)" = "$WIN_PRESET" ]; then
  if timeout 300 "$WINE" cmd /c echo velmora-ok 2>/dev/null | grep -q velmora-ok; then
    register_jar
    "$WINESERVER" -k >/dev/null 2>&1 || true
    exit 0
  fi
  echo "prepare-wine: the prefix $WINEPREFIX cannot start a program of this build; making it again" >&2
fi
"$WINESERVER" -k >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
timeout 900 "$WINE" wineboot -i >/dev/null 2>&1 || true
timeout 300 "$WINESERVER" -w || true
# Wine does not copy its own fonts into the prefix; without them every font falls back.
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
# Desktop and Documents are links to the home folder; make them real folders inside the prefix.
for user_dir in "$WINEPREFIX"/drive_c/users/*/; do
  for name in Desktop Documents; do
    if [ -L "$user_dir$name" ]; then rm -f "$user_dir$name"; mkdir -p "$user_dir$name"; fi
  done
done
# A virtual desktop opens windows at once instead of after a long wait for a window manager.
cat > "$WINEPREFIX/velmora.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1600x1200"
REG
timeout 300 "$WINE" regedit /S "$WINEPREFIX/velmora.reg" >/dev/null 2>&1 || true
timeout 300 "$WINESERVER" -w || true
if ! timeout 300 "$WINE" cmd /c echo velmora-ok 2>/dev/null | grep -q velmora-ok; then
  "$WINESERVER" -k >/dev/null 2>&1 || true
  echo "prepare-wine: Wine ($WINE) cannot start a program in the new prefix $WINEPREFIX" >&2
  exit 1
fi
register_jar
"$WINESERVER" -k >/dev/null 2>&1 || true
echo "$WIN_PRESET" >"$WINEPREFIX/.velmora-ready"
