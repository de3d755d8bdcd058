#!/usr/bin/env bash
# Builds libjpeg-turbo's libjpeg for 64-bit Windows from Debian's
# libjpeg-turbo source, shared, which qpdf links for its JPEG filter. No
# SIMD (qpdf's document check never decodes images, and it spares the
# assembler), no TurboJPEG API. Prints the install prefix; a
# prefix already in the cache is reused.
set -euo pipefail
source "$(dirname "$0")/common.sh"

OPTIONS=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DENABLE_SHARED=ON
  -DENABLE_STATIC=OFF
  -DWITH_SIMD=OFF
  -DWITH_TURBOJPEG=OFF
  -DWITH_JAVA=OFF
)

open_cache_entry libjpeg-turbo "$0" "$LIBJPEG_TURBO_SOURCE_VERSION" "${OPTIONS[@]}"
start_build libjpeg-turbo "$LIBJPEG_TURBO_SOURCE_VERSION"
cmake_build_install "${OPTIONS[@]}" >&2
close_cache_entry
