# Runs every Qt Test program of the Windows build under wine, each bounded
# by a timeout. Sourced by test.sh.

# The test programs find the cached Qt's plugins, and Debian's Chinese
# translations of the same Qt, through a qt.conf beside them.
write_test_qt_conf() {
  local prefix translations
  prefix="$(windows_path "$qt_prefix" | tr '\\' '/')"
  translations="$(windows_path /usr/share/qt6/translations | tr '\\' '/')"
  local folder
  for folder in "$BUILD_DIR/tests" "$BUILD_DIR"/tests/*/; do
    printf '[Paths]\nPrefix = %s\nTranslations = %s\n' "$prefix" "$translations" >"$folder/qt.conf"
  done
}

run_test_programs() {
  echo "== test programs under wine"
  write_test_qt_conf
  local logs="$WORK/test-programs"
  mkdir -p "$logs"
  local program name code started
  # tests/ and the core's own tests in tests/packaging/.
  for program in "$BUILD_DIR"/tests/test_*.exe "$BUILD_DIR"/tests/*/test_*.exe; do
    [ -f "$program" ] || continue
    name="$(basename "$program" .exe)"
    started=$SECONDS
    code=0
    (
      cd "$(dirname "$program")"
      use_build_libraries
      export QELTO_TEST_BINARY_DIR="$(windows_path "$BUILD_DIR")"
      export QELTO_PROGRAM="$(windows_path "$PROGRAM_DIR/encrypted_packer_v2.exe")"
      export QELTO_DRIVER="$(windows_path "$BUILD_DIR/tests/packaging_driver.exe")"
      export QELTO_WINDOW_DRIVER="$(windows_path "$BUILD_DIR/tests/window_driver.exe")"
      timeout "$WINE_TIMEOUT" wine "$program" >"$logs/$name.log" 2>&1
    ) || code=$?
    printf '  %-32s %s (%ds)\n' "$name" "$(grep -a '^Totals:' "$logs/$name.log" | tail -n1 || echo "no totals")" $((SECONDS - started))
    if [ "$code" -ne 0 ]; then
      grep -a -E '^(FAIL!|   Loc:)' "$logs/$name.log" | head -n 40 >&2 || true
      fail "$name exited with $code (log: $logs/$name.log)"
    fi
  done
}
