#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 (as root). Quiet when all is there.
# The shipped program is 32-bit, so the tests run it under 32-bit Wine: the i386 architecture, wine32 and
# the i386 forms of unixODBC, FreeTDS and the SQLite ODBC driver. A kernel that cannot start 32-bit
# programs itself gets them started through qemu-user (registered with binfmt_misc); wine-env.sh then
# finds 32-bit Wine working either way.
set -euo pipefail
packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev
  wine wine64 wine32:i386 xvfb xauth fonts-wine imagemagick googletest cmake ninja-build python3 locales
  zlib1g-dev unixodbc-dev unixodbc libsqliteodbc tdsodbc osslsigncode openssl binutils-mingw-w64-i686 curl unzip zip
  clang libclang-rt-14-dev libodbc2:i386 tdsodbc:i386 libsqliteodbc:i386 chromium)
# Prints "URI<TAB>Signed-By" of the first enabled "deb" source of the suite bookworm, component main, in
# the apt sources named as arguments (one-line .list files and deb822 .sources files).
bookworm_main_source() {
  awk '
    function flush() {
      if (st["types"] ~ /(^| )deb( |$)/ && st["suites"] ~ /(^| )bookworm( |$)/ &&
          st["components"] ~ /(^| )main( |$)/ && tolower(st["enabled"]) != "no" && !found) {
        split(st["uris"], u, " "); print u[1] "\t" st["signed-by"]; found = 1
      }
      delete st; key = ""
    }
    FNR == 1 { flush() }
    FILENAME ~ /\.list$/ {
      sub(/#.*/, ""); line = $0; opts = ""
      if (match(line, /\[[^]]*\]/)) { opts = substr(line, RSTART + 1, RLENGTH - 2); line = substr(line, 1, RSTART - 1) " " substr(line, RSTART + RLENGTH) }
      n = split(line, w, " ")
      if (n < 4 || w[1] != "deb" || w[3] != "bookworm" || found) next
      for (i = 4; i <= n; i++) if (w[i] == "main") {
        key_file = ""
        if (match(opts, /signed-by=[^ ]+/)) key_file = substr(opts, RSTART + 10, RLENGTH - 10)
        print w[2] "\t" key_file; found = 1; break
      }
      next
    }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { if (key != "") st[key] = st[key] " " $0; next }
    {
      key = tolower(substr($0, 1, index($0, ":") - 1)); value = substr($0, index($0, ":") + 1)
      gsub(/^[ \t]+|[ \t]+$/, "", value); gsub(/[ \t]+/, " ", value); st[key] = value
    }
    END { flush() }' "$@" 2>/dev/null
}
updated=0
apt_update() { [ $updated = 1 ] || { apt-get update -qq; updated=1; }; }
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_update
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Does 32-bit Wine start? "Exec format error" means the kernel runs no 32-bit program by itself.
wine32_works() { /usr/lib/wine/wine --version >/dev/null 2>&1; }
if ! wine32_works; then
  # qemu-user from bookworm-backports (10.x): the 7.2 in bookworm takes ~45 s to start each 32-bit
  # Wine process, since it cannot map memory at a fixed address without replacing, which Wine probes.
  if ! qemu-i386 --version 2>/dev/null | grep -Eq 'version ([89]|[1-9][0-9])\.'; then
    # The backports suite comes from the mirror this machine already uses for bookworm.
    sources=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
    existing=(); for f in "${sources[@]}"; do [ -f "$f" ] && existing+=("$f"); done
    if ! grep -qsE '^[^#]*bookworm-backports' "${existing[@]}" /dev/null; then
      uri= key_file=
      IFS=$'\t' read -r uri key_file < <(bookworm_main_source "${existing[@]}" /dev/null || true) || true
      case "$key_file" in *" "* | "") key_file=/usr/share/keyrings/debian-archive-keyring.gpg ;; esac
      if [ -n "${uri:-}" ]; then
        { printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\n' "$uri"
          [ -f "$key_file" ] && printf 'Signed-By: %s\n' "$key_file"; } \
          >/etc/apt/sources.list.d/velmora-backports.sources
        updated=0
      else
        echo "setup: no apt source of bookworm main is configured, so bookworm-backports cannot be added"
      fi
    fi
    echo "setup: this kernel starts no 32-bit program; installing qemu-user to run 32-bit Wine"
    apt_update
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user \
      >/dev/null || true
  fi
  if command -v qemu-i386 >/dev/null; then
    binfmt=/proc/sys/fs/binfmt_misc
    [ -f $binfmt/register ] || mount -t binfmt_misc binfmt_misc $binfmt 2>/dev/null || true
    # An older registration may hold the interpreter of an earlier qemu open (flag F): replace it.
    [ -f $binfmt/qemu-i386 ] && echo -1 >$binfmt/qemu-i386 2>/dev/null || true
    if [ -f $binfmt/register ]; then
      printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' \
        >$binfmt/register 2>/dev/null || true
    fi
  fi
  wine32_works || echo "setup: 32-bit Wine cannot start on this machine; the tests will run the 64-bit build"
fi
