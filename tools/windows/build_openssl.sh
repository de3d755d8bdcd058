#!/usr/bin/env bash
# Builds OpenSSL's libcrypto for 64-bit Windows from Debian's openssl
# source, as a DLL only: the program and libzip need AES, SHA-1, SHA-256,
# HMAC, PBKDF2 and random bytes from it, and nothing needs libssl, OpenSSL's
# static libraries or the algorithms turned off here, whose building would
# take as long again on a small machine. Prints the install prefix; a
# prefix already in the cache is reused.
set -euo pipefail
source "$(dirname "$0")/common.sh"

OPTIONS=(mingw64 shared no-tests no-legacy no-module no-engine
  no-aria no-bf no-blake2 no-camellia no-cast no-chacha no-cmp no-cms no-comp no-ct no-des no-dsa no-dtls
  no-ec2m no-gost no-idea no-md4 no-mdc2 no-ocb no-ocsp no-poly1305 no-psk no-rc2 no-rc4 no-rmd160
  no-scrypt no-seed no-siphash no-siv no-sm2 no-sm3 no-sm4 no-srp no-srtp no-ssl3 no-ts no-ui-console
  no-whirlpool no-ec no-dh no-sock)
DLL=libcrypto-3-x64.dll

open_cache_entry openssl "$0" "$OPENSSL_SOURCE_VERSION" "${OPTIONS[@]}"
start_build openssl "$OPENSSL_SOURCE_VERSION"
{
  cd "$src"
  ./Configure "${OPTIONS[@]}" --prefix="$prefix" --libdir=lib \
    CC="$MINGW_TRIPLET-gcc-posix" AR="$MINGW_TRIPLET-ar" \
    RANLIB="$MINGW_TRIPLET-ranlib" RC="$MINGW_TRIPLET-windres"
  # The generated headers first, then the DLL and its import library alone:
  # OpenSSL's own library targets build libssl and the static libraries too.
  make -j"$JOBS" build_generated
  make -j"$JOBS" "$DLL"
  mkdir -p "$prefix/include/openssl" "$prefix/lib" "$prefix/bin"
  cp include/openssl/*.h "$prefix/include/openssl/"
  cp libcrypto.dll.a "$prefix/lib/"
  cp "$DLL" "$prefix/bin/"
} >&2
close_cache_entry
