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

open_cache_entry libzip "$0" "$LIBZIP_SOURCE_VERSION" "${OPTIONS[@]}" "$openssl_prefix"
start_build libzip "$LIBZIP_SOURCE_VERSION"
cmake_build_install "${OPTIONS[@]}" -DCMAKE_FIND_ROOT_PATH="$openssl_prefix" -DOPENSSL_ROOT_DIR="$openssl_prefix" >&2
grep -q '#define HAVE_OPENSSL' "$build/config.h" || die "libzip was configured without OpenSSL"
close_cache_entry
