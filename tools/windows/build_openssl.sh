#!/usr/bin/env bash
# Builds OpenSSL's libcrypto and libssl for 64-bit Windows from Debian's
# openssl source, shared, without tests, the legacy provider, loadable
# modules or engines (libzip needs AES, HMAC and PBKDF2 only). Prints the
# install prefix; a prefix already in the cache is reused.
set -euo pipefail
source "$(dirname "$0")/common.sh"

OPTIONS=(mingw64 shared no-tests no-legacy no-module no-engine)

open_cache_entry openssl "$0" "$OPENSSL_SOURCE_VERSION" "${OPTIONS[@]}"
start_build openssl "$OPENSSL_SOURCE_VERSION"
{
  cd "$src"
  ./Configure "${OPTIONS[@]}" --prefix="$prefix" --libdir=lib \
    CC="$MINGW_TRIPLET-gcc-posix" AR="$MINGW_TRIPLET-ar" \
    RANLIB="$MINGW_TRIPLET-ranlib" RC="$MINGW_TRIPLET-windres"
  make -j"$JOBS" build_libs
  make install_dev install_runtime_libs
} >&2
close_cache_entry
