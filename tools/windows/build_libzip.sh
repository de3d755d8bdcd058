#!/usr/bin/env bash
# Builds libzip for 64-bit Windows from Debian's libzip source, shared, with
# OpenSSL for WinZip AES (not Windows' own crypto, which libzip would pick
# first) and the zlib built for Windows. Takes the OpenSSL and the zlib
# prefix as its arguments; prints its own install prefix; a prefix already
# in the cache is reused.
set -euo pipefail
source "$(dirname "$0")/common.sh"
openssl_prefix="$1" zlib_prefix="$2"

OPTIONS=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DENABLE_WINDOWS_CRYPTO=OFF
  -DENABLE_OPENSSL=ON
  -DENABLE_GNUTLS=OFF
  -DENABLE_MBEDTLS=OFF
  -DENABLE_COMMONCRYPTO=OFF
  -DENABLE_BZIP2=OFF
  -DENABLE_LZMA=OFF
  -DBUILD_TOOLS=OFF
  -DBUILD_REGRESS=OFF
  -DBUILD_EXAMPLES=OFF
  -DBUILD_DOC=OFF
  -DZLIB_INCLUDE_DIR="$zlib_prefix/include"
  -DZLIB_LIBRARY="$zlib_prefix/lib/libz.dll.a"
)

key="$(cache_key "$0" "$LIBZIP_SOURCE_VERSION" "${OPTIONS[@]}" "$openssl_prefix")"
prefix="$CACHE_ROOT/libzip-$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

fetch_source libzip "$LIBZIP_SOURCE_VERSION" >&2
src="$(unpack_source libzip "$LIBZIP_SOURCE_VERSION")"
build="$src-build"
rm -rf "$build" "$prefix"
{
  cmake -S "$src" -B "$build" "${OPTIONS[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" \
    -DCMAKE_FIND_ROOT_PATH="$openssl_prefix" \
    -DOPENSSL_ROOT_DIR="$openssl_prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix"
  cmake --build "$build" --parallel "$JOBS"
  cmake --install "$build"
} >&2
grep -q '#define HAVE_OPENSSL' "$build/config.h" || die "libzip was configured without OpenSSL"
touch "$prefix/.complete"
rm -rf "$src" "$build"
echo "$prefix"
