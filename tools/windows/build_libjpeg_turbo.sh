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

key="$(cache_key "$0" "$LIBJPEG_TURBO_SOURCE_VERSION" "${OPTIONS[@]}")"
prefix="$CACHE_ROOT/libjpeg-turbo-$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

fetch_source libjpeg-turbo "$LIBJPEG_TURBO_SOURCE_VERSION" >&2
src="$(unpack_source libjpeg-turbo "$LIBJPEG_TURBO_SOURCE_VERSION")"
build="$src-build"
rm -rf "$build" "$prefix"
{
  cmake -S "$src" -B "$build" "${OPTIONS[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" \
    -DCMAKE_INSTALL_PREFIX="$prefix"
  cmake --build "$build" --parallel "$JOBS"
  cmake --install "$build"
} >&2
touch "$prefix/.complete"
rm -rf "$src" "$build"
echo "$prefix"
