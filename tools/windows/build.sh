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

# Qt is most of the libraries' build, and its configuring, its links and
# its install keep one core busy and leave the others idle: the other
# libraries build beside it, each chain in the order of its dependencies.
# Each chain's output goes to a log of its own, shown when it ends; the
# first to fail stops the others.
openssl_and_libzip() {
  local openssl_prefix
  openssl_prefix="$(bash "$WINDOWS_DIR/build_openssl.sh")"
  echo "$openssl_prefix"
  bash "$WINDOWS_DIR/build_libzip.sh" "$openssl_prefix" "$zlib_prefix"
}
jpeg_and_qpdf() {
  local jpeg_prefix
  jpeg_prefix="$(bash "$WINDOWS_DIR/build_libjpeg_turbo.sh")"
  echo "$jpeg_prefix"
  bash "$WINDOWS_DIR/build_qpdf.sh" "$jpeg_prefix" "$zlib_prefix"
}
# A chain and everything it started.
stop_tree() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do stop_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
chain_logs="$(mktemp -d)"
declare -A chain_of
chain_pids=()
stop_chains() {
  local pid
  for pid in "${chain_pids[@]}"; do stop_tree "$pid"; done
  rm -rf "$chain_logs"
}
trap stop_chains EXIT
start_chain() {
  local name="$1"
  shift
  "$@" >"$chain_logs/$name.prefixes" 2>"$chain_logs/$name.log" &
  chain_of[$!]="$name"
  chain_pids+=($!)
}
step "Qt, and beside it OpenSSL with libzip, and libjpeg-turbo with qpdf, for Windows"
start_chain qt bash "$WINDOWS_DIR/build_qt.sh" "$zlib_prefix"
start_chain openssl-libzip openssl_and_libzip
start_chain jpeg-qpdf jpeg_and_qpdf
while [ "${#chain_pids[@]}" -gt 0 ]; do
  chain_status=0
  wait -n -p ended "${chain_pids[@]}" || chain_status=$?
  remaining=()
  for pid in "${chain_pids[@]}"; do [ "$pid" = "$ended" ] || remaining+=("$pid"); done
  chain_pids=("${remaining[@]}")
  cat "$chain_logs/${chain_of[$ended]}.log" >&2
  [ "$chain_status" -eq 0 ] || die "the ${chain_of[$ended]} build failed"
  step "${chain_of[$ended]} done"
done
qt_prefix="$(cat "$chain_logs/qt.prefixes")"
{ read -r openssl_prefix; read -r libzip_prefix; } <"$chain_logs/openssl-libzip.prefixes"
{ read -r jpeg_prefix; read -r qpdf_prefix; } <"$chain_logs/jpeg-qpdf.prefixes"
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
PKG_CONFIG_LIBDIR="$libzip_prefix/lib/pkgconfig:$qpdf_prefix/lib/pkgconfig:$jpeg_prefix/lib/pkgconfig:/usr/$MINGW_TRIPLET/lib/pkgconfig" \
  cmake --preset windows \
    -DCMAKE_FIND_ROOT_PATH="$prefixes" \
    -DCMAKE_PREFIX_PATH="$prefixes" \
    -DOPENSSL_ROOT_DIR="$openssl_prefix" \
    -DZLIB_INCLUDE_DIR="$zlib_prefix/include" \
    -DZLIB_LIBRARY="$zlib_prefix/lib/libz.dll.a" >/dev/null
echo "$zlib_prefix;$prefixes" >"$build_dir/library-prefixes"
cmake --build "$build_dir" --parallel "$JOBS"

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
step "done"
