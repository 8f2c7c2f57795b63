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
  clang libclang-rt-14-dev libodbc2:i386 tdsodbc:i386 libsqliteodbc:i386)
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
    if [ ! -f /etc/apt/sources.list.d/velmora-backports.sources ]; then
      printf 'Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        >/etc/apt/sources.list.d/velmora-backports.sources
      updated=0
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
