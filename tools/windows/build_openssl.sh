#!/usr/bin/env bash
# Builds OpenSSL's libcrypto and libssl for 64-bit Windows from Debian's
# openssl source, shared, without tests, the legacy provider, loadable
# modules or engines (libzip needs AES, HMAC and PBKDF2 only). Prints the
# install prefix; a prefix already in the cache is reused.
set -euo pipefail
source "$(dirname "$0")/common.sh"

OPTIONS=(mingw64 shared no-tests no-legacy no-module no-engine)

key="$(cache_key "$0" "$OPENSSL_SOURCE_VERSION" "${OPTIONS[@]}")"
prefix="$CACHE_ROOT/openssl-$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

fetch_source openssl "$OPENSSL_SOURCE_VERSION" >&2
src="$(unpack_source openssl "$OPENSSL_SOURCE_VERSION")"
rm -rf "$prefix"
{
  cd "$src"
  ./Configure "${OPTIONS[@]}" --prefix="$prefix" --libdir=lib \
    CC="$MINGW_TRIPLET-gcc-posix" AR="$MINGW_TRIPLET-ar" \
    RANLIB="$MINGW_TRIPLET-ranlib" RC="$MINGW_TRIPLET-windres"
  make -j"$JOBS" build_libs
  make install_dev install_runtime_libs
} >&2
touch "$prefix/.complete"
rm -rf "$src"
echo "$prefix"
