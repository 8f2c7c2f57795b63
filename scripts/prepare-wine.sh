#!/usr/bin/env bash
# Makes the Wine prefix the tests and the demo run in (once; quiet when it is already there).
set -euo pipefail
source "$(dirname "$0")/wine-env.sh"
if [ ! -d "$LOCPATH/tr_TR.UTF-8" ]; then
  mkdir -p "$LOCPATH"
  localedef -i tr_TR -f UTF-8 "$LOCPATH/tr_TR.UTF-8" >/dev/null 2>&1 || true
  localedef -i en_US -f UTF-8 "$LOCPATH/en_US.UTF-8" >/dev/null 2>&1 || true
fi
if [ -f "$WINEPREFIX/.velmora-ready" ]; then exit 0; fi
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
"$WINE" wineboot -i >/dev/null 2>&1 || true
"$WINESERVER" -w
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
"$WINE" regedit /S "$WINEPREFIX/velmora.reg" >/dev/null 2>&1 || true
"$WINESERVER" -w
"$WINESERVER" -k >/dev/null 2>&1 || true
touch "$WINEPREFIX/.velmora-ready"
