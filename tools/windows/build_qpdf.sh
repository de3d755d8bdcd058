#!/usr/bin/env bash
# Builds libqpdf for 64-bit Windows from Debian's qpdf source with Debian's
# patches, shared, with qpdf's native crypto provider (its OpenSSL provider
# loads OpenSSL's legacy provider for RC4, which the OpenSSL built here
# leaves out), the given libjpeg-turbo and zlib. Only the library is built
# and installed. Takes the libjpeg-turbo prefix and the zlib prefix as its
# arguments; prints its own install prefix; a prefix already in the cache is
# reused.
set -euo pipefail
source "$(dirname "$0")/common.sh"
jpeg_prefix="$1" zlib_prefix="$2"

OPTIONS=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DBUILD_STATIC_LIBS=OFF
  -DBUILD_DOC=OFF
  -DUSE_IMPLICIT_CRYPTO=OFF
  -DREQUIRE_CRYPTO_NATIVE=ON
  -DINSTALL_EXAMPLES=OFF
  -DINSTALL_MANUAL=OFF
  # The native provider's AES header uses uint32_t without <stdint.h>,
  # which glibc's headers bring in on the way and MinGW's do not.
  "-DCMAKE_CXX_FLAGS=-include stdint.h"
)

open_cache_entry qpdf "$0" "$QPDF_SOURCE_VERSION" "${OPTIONS[@]}" "$jpeg_prefix" "$zlib_prefix"
start_build qpdf "$QPDF_SOURCE_VERSION"
apply_debian_patches qpdf "$QPDF_SOURCE_VERSION" "$src" >&2
{
  PKG_CONFIG_LIBDIR="$jpeg_prefix/lib/pkgconfig:$zlib_prefix/lib/pkgconfig" \
    cmake -S "$src" -B "$build" "${OPTIONS[@]}" \
      -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" \
      -DCMAKE_FIND_ROOT_PATH="$jpeg_prefix;$zlib_prefix" \
      -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DCMAKE_INSTALL_LIBDIR=lib
  cmake --build "$build" --parallel "$JOBS" --target libqpdf
  # Under MinGW the library's install also takes the compiler's runtime
  # DLLs, which only the command-line tool's build gathers; the program's
  # layout takes those from the compiler itself.
  mkdir -p "$build/qpdf/extra-dlls"
  cmake --install "$build" --component lib
  cmake --install "$build" --component dev
  # qpdf installs its library as a LIBRARY artifact, which a DLL platform
  # does not have: the DLL and its import library come from the build.
  mkdir -p "$prefix/bin" "$prefix/lib"
  # qpdf names them qpdf<soversion>.dll and libqpdf.a.
  cp "$build"/libqpdf/qpdf[0-9]*.dll "$prefix/bin/"
  cp "$build"/libqpdf/libqpdf.a "$prefix/lib/"
} >&2
[ -f "$prefix/lib/pkgconfig/libqpdf.pc" ] || die "libqpdf was installed without its pkg-config file"
close_cache_entry
