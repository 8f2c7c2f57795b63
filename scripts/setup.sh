#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 (as root). Quiet when all is there.
set -euo pipefail
packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev
  wine wine64 xvfb xauth fonts-wine imagemagick googletest cmake ninja-build python3 locales
  zlib1g-dev unixodbc-dev unixodbc libsqliteodbc tdsodbc osslsigncode openssl binutils-mingw-w64-i686 curl unzip zip
  clang libclang-rt-14-dev)
# The tests run the 64-bit build under wine64, which every x86-64 kernel can run; 32-bit Wine is used
# only where it is already installed and works (wine-env.sh).
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
