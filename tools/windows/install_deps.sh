#!/usr/bin/env bash
# Installs what the Windows build and its tests need on Debian 12: the
# MinGW-w64 cross compiler (posix threads, which Qt needs), Qt's host tools,
# wine and a virtual display, NSIS, osslsigncode and a version-resource
# reader, the zip tool, the Chinese fonts, the two Linux package readers,
# and a deb-src entry for Debian's source packages.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

SOURCES_ENTRY=/etc/apt/sources.list.d/qelto-windows-src.sources
need_update=0
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  $SUDO tee "$SOURCES_ENTRY" >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  need_update=1
fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev perl
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  wine wine64 xvfb xauth imagemagick x11-utils
  nsis zip file osslsigncode libimage-exiftool-perl
  fonts-noto-cjk p7zip-full libarchive-tools
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "$need_update" -eq 1 ] || [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update
fi
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
