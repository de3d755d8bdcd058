#!/usr/bin/env bash
# Builds the Windows program on Debian 12 and lays out what is shipped:
#   dist/windows/<program>/                 the program with every DLL,
#                                           Qt plugin and translation it needs
#   dist/windows/<name>-<version>-windows-x86_64.zip        that folder, zipped
#   dist/windows/<name>-<version>-windows-x86_64-setup.exe  the installer
# all signed when a certificate is given (tools/windows/sign.sh).
# zlib, Qt, OpenSSL, libzip, libjpeg-turbo and qpdf are built from Debian's
# source packages once and kept in the cache (tools/windows/common.sh), so a
# kept machine rebuilds only the program. With --libraries it builds the
# libraries alone and stops. Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$PROJECT_DIR"

step() { echo "== $* ($(date -u +%H:%M:%S))"; }

step "installing build tools"
bash "$WINDOWS_DIR/install_deps.sh"

step "zlib for Windows"
zlib_prefix="$(bash "$WINDOWS_DIR/build_zlib.sh")"
step "Qt for Windows"
qt_prefix="$(bash "$WINDOWS_DIR/build_qt.sh" "$zlib_prefix")"
step "OpenSSL for Windows"
openssl_prefix="$(bash "$WINDOWS_DIR/build_openssl.sh")"
step "libzip for Windows"
libzip_prefix="$(bash "$WINDOWS_DIR/build_libzip.sh" "$openssl_prefix" "$zlib_prefix")"
step "libjpeg-turbo for Windows"
jpeg_prefix="$(bash "$WINDOWS_DIR/build_libjpeg_turbo.sh")"
step "qpdf for Windows"
qpdf_prefix="$(bash "$WINDOWS_DIR/build_qpdf.sh" "$jpeg_prefix" "$zlib_prefix")"
echo "zlib: $zlib_prefix"
echo "Qt: $qt_prefix"
echo "OpenSSL: $openssl_prefix"
echo "libzip: $libzip_prefix"
echo "libjpeg-turbo: $jpeg_prefix"
echo "qpdf: $qpdf_prefix"
if [ "${1:-}" = "--libraries" ]; then
  step "done"
  exit 0
fi

step "the program and its tests"
build_dir="$PROJECT_DIR/build-windows"
prefixes="$qt_prefix;$openssl_prefix;$libzip_prefix;$qpdf_prefix;$jpeg_prefix"
# CMake keeps what pkg-config and find_package found: a library rebuilt into
# a new cache folder must be looked up anew.
if [ "$(cat "$build_dir/library-prefixes" 2>/dev/null)" != "$zlib_prefix;$prefixes" ]; then
  rm -f "$build_dir/CMakeCache.txt"
fi
# pkg-config looks in the cache's prefixes alone: a .pc that a MinGW package
# left under /usr would otherwise be taken for one of the libraries built here.
PKG_CONFIG_LIBDIR="$libzip_prefix/lib/pkgconfig:$qpdf_prefix/lib/pkgconfig:$jpeg_prefix/lib/pkgconfig:$zlib_prefix/lib/pkgconfig" \
  cmake --preset windows \
    -DCMAKE_FIND_ROOT_PATH="$prefixes" \
    -DCMAKE_PREFIX_PATH="$prefixes" \
    -DOPENSSL_ROOT_DIR="$openssl_prefix" \
    -DZLIB_INCLUDE_DIR="$zlib_prefix/include" \
    -DZLIB_LIBRARY="$zlib_prefix/lib/libz.dll.a" >/dev/null
echo "$zlib_prefix;$prefixes" >"$build_dir/library-prefixes"
cmake --build "$build_dir" --parallel "$JOBS"
# The build's programs find their DLLs through WINEPATH, which wine searches
# after its system folder, and wine keeps a zlib1.dll of its own there: a
# copy beside them is found first, as the shipped program finds its own.
for program_folder in app bench tests tests/packaging; do
  cp -p "$zlib_prefix/bin/zlib1.dll" "$build_dir/$program_folder/"
done

step "laying out dist/windows"
product_env="$build_dir/product.env"
source "$product_env"
program_dir="$PROJECT_DIR/dist/windows/$PROGRAM_NAME"
bash "$WINDOWS_DIR/deploy.sh" "$build_dir/app/$PROGRAM_NAME.exe" "$program_dir" \
  "$qt_prefix" "$zlib_prefix/bin" "$openssl_prefix/bin" "$libzip_prefix/bin" "$qpdf_prefix/bin" \
  "$jpeg_prefix/bin"
step "signing"
PRODUCT_NAME="$PRODUCT_NAME" bash "$WINDOWS_DIR/sign.sh" "$program_dir"
step "packaging"
bash "$WINDOWS_DIR/package.sh" "$PROJECT_DIR/dist/windows" "$product_env"
if [ -z "${QELTO_SIGN_PKCS12:-}" ]; then
  echo "dist/windows is not signed: no certificate was given (QELTO_SIGN_PKCS12)"
elif [ -n "${QELTO_SIGN_TIMESTAMP_URL:-}" ]; then
  echo "dist/windows is signed with $QELTO_SIGN_PKCS12, time-stamped by $QELTO_SIGN_TIMESTAMP_URL"
else
  echo "dist/windows is signed with $QELTO_SIGN_PKCS12, without a time stamp"
fi
step "done"
