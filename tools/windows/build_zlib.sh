#!/usr/bin/env bash
# Builds zlib for 64-bit Windows from Debian's zlib source with the same
# optimisation as Debian's Linux build (-O3 -DUNALIGNED_OK on x86-64):
# MinGW's prebuilt zlib is markedly slower per core, and Deflate is most of
# a package's write. Debian's tarball leaves out win32/, so zlib's own
# Makefile builds the static library and the DLL is linked from it here,
# under Windows' usual name zlib1.dll with its import library. Prints the
# install prefix; a prefix already in the cache is reused.
set -euo pipefail
source "$(dirname "$0")/common.sh"

CFLAGS_ZLIB="-O3 -DUNALIGNED_OK -Wall -D_REENTRANT"

open_cache_entry zlib "$0" "$ZLIB_SOURCE_VERSION" "$CFLAGS_ZLIB"
start_build zlib "$ZLIB_SOURCE_VERSION"
{
  cd "$src"
  CHOST="$MINGW_TRIPLET" CC="$MINGW_TRIPLET-gcc-posix" AR="$MINGW_TRIPLET-ar" \
    RANLIB="$MINGW_TRIPLET-ranlib" CFLAGS="$CFLAGS_ZLIB" \
    ./configure --static --prefix="$prefix"
  make -j"$JOBS" libz.a
  mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
  "$MINGW_TRIPLET-gcc-posix" -shared -o "$prefix/bin/zlib1.dll" \
    -Wl,--whole-archive libz.a -Wl,--no-whole-archive \
    -Wl,--out-implib,"$prefix/lib/libz.dll.a" -static-libgcc
  cp zlib.h zconf.h "$prefix/include/"
  # libqpdf.pc requires zlib: the prefix carries the zlib.pc that configure
  # wrote for it, so pkg-config finds this zlib and no other.
  mkdir -p "$prefix/lib/pkgconfig"
  cp zlib.pc "$prefix/lib/pkgconfig/"
} >&2
# The import library only: a static libz.a beside it would be linked instead.
[ ! -e "$prefix/lib/libz.a" ] || die "a static zlib is in $prefix/lib"
[ -f "$prefix/lib/pkgconfig/zlib.pc" ] || die "zlib was installed without its pkg-config file"
close_cache_entry
