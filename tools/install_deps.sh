#!/usr/bin/env bash
# Installs everything the project needs on Debian 12: build tools, Qt 6 with
# its own Chinese texts, libzip with OpenSSL, qpdf for the document check,
# fonts for Chinese text and the eye emoji, a virtual display with a window
# manager, clang-format for the sources' format, the two independent ZIP readers the tests use, FUSE for the
# tests' file system that stores bad bytes, and Node.js for regenerating the
# Unicode table.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libzip-dev libssl-dev zlib1g-dev libqpdf-dev
  fonts-noto-cjk fonts-noto-color-emoji
  xvfb xauth imagemagick openbox
  p7zip-full libarchive-tools
  clang libclang-rt-14-dev clang-format
  fuse3 libfuse3-dev
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
