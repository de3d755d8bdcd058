# The cached Windows libraries of this build, and how the test programs, the
# driver and the benchmark find them under wine. Sourced by test.sh and
# bench.sh, after common.sh and wine_env.sh.

zlib_prefix="$(bash "$WINDOWS_DIR/build_zlib.sh")"
qt_prefix="$(bash "$WINDOWS_DIR/build_qt.sh" "$zlib_prefix")"
openssl_prefix="$(bash "$WINDOWS_DIR/build_openssl.sh")"
libzip_prefix="$(bash "$WINDOWS_DIR/build_libzip.sh" "$openssl_prefix" "$zlib_prefix")"
jpeg_prefix="$(bash "$WINDOWS_DIR/build_libjpeg_turbo.sh")"
qpdf_prefix="$(bash "$WINDOWS_DIR/build_qpdf.sh" "$jpeg_prefix" "$zlib_prefix")"

# The test programs and the driver take their DLLs and Qt plugins from the
# cached libraries; the shipped program must find everything beside itself.
use_build_libraries() {
  [ -n "${build_libraries_path:-}" ] || windows_library_paths
  export WINEPATH="$build_libraries_path" WINEQT_PLUGIN_PATH="$build_plugins_path"
}

# The libraries' folders as Windows paths, worked out once, with wine
# running: each winepath is a wine process of its own, and every test
# program needs them. Called in the main shell, its values reach every lane.
windows_library_paths() {
  build_libraries_path="$(windows_path "$qt_prefix/bin");$(windows_path "$zlib_prefix/bin");$(windows_path "$openssl_prefix/bin");$(windows_path "$libzip_prefix/bin")"
  build_libraries_path+=";$(windows_path "$qpdf_prefix/bin");$(windows_path "$jpeg_prefix/bin")"
  build_libraries_path+=";$(windows_path "/usr/$MINGW_TRIPLET/lib");$(windows_path "$(dirname "$("$MINGW_TRIPLET-gcc-posix" -print-libgcc-file-name)")")"
  build_plugins_path="$(windows_path "$qt_prefix/plugins")"
}
