# Runs every Qt Test program of the Windows build under wine, each bounded
# by a timeout, on several lanes at once: each lane has a wine prefix and a
# virtual display of its own (the first lane the test's own), so programs
# on different lanes share no window, focus, %TEMP% or registry. Sourced by
# test.sh.

# Four lanes, however many cores: most programs spend their time under
# wine waiting (for a window to be shown, a process to start, a file to be
# flushed), so two cores keep four lanes busy; more lanes would cost more
# prefixes' start-up than they save.
TEST_LANES="${QELTO_WINE_LANES:-4}"
# The longest programs start first, so that no lane is left with one of
# them at the end while the others stand idle.
LONGEST_TEST_PROGRAMS=(test_package_byte_sweep test_main_window test_form_interaction test_document_drop)
# Programs whose every test function runs for minutes under wine: each
# function is an entry of the queue of its own, so that the lanes share
# them instead of one lane running them all one after the other.
SPLIT_TEST_PROGRAMS=(test_package_byte_sweep)
# Of those functions, the longest, first: on two cores the encrypted sweep
# of the parallel writer alone takes longer than all the other programs of
# its lane, and the lanes wait for it at the end if it starts late.
LONGEST_TEST_FUNCTIONS=(every_byte_flipped_fails_encrypted_parallel every_byte_flipped_fails_encrypted_libzip)

# The small drives the tests ask for (tests/support/core/small_drive.h): every
# set of mount options a test's SmallDrive uses, each a tmpfs of its own,
# lent to the programs of one lane as a drive letter of the lane's prefix.
SMALL_DRIVE_OPTIONS=("size=64k" "size=128k" "size=256k" "size=2m" "size=4m" "ro,size=64k")
SMALL_DRIVE_LETTERS=(m n o p q r)
SMALL_DRIVE_MOUNTS=()

# Usage: lend_small_drives ROOT (the lane's folder, its wine started):
# mounts the drives under ROOT and names each to the programs through
# QELTO_SMALL_DRIVE_<options>. Where mounting is refused (not root) none is
# lent, and the tests that need one skip.
lend_small_drives() {
  local root="$1" i options mount_point name
  for i in "${!SMALL_DRIVE_OPTIONS[@]}"; do
    options="${SMALL_DRIVE_OPTIONS[i]}"
    mount_point="$root/small-drive-$i"
    mkdir -p "$mount_point"
    mount -t tmpfs -o "$options" tmpfs "$mount_point" 2>/dev/null || continue
    SMALL_DRIVE_MOUNTS+=("$mount_point")
    ln -sfn "$mount_point" "$WINEPREFIX/dosdevices/${SMALL_DRIVE_LETTERS[i]}:"
    name="QELTO_SMALL_DRIVE_$(sed 's/[^A-Za-z0-9]/_/g' <<<"$options")"
    export "$name=${SMALL_DRIVE_LETTERS[i]^^}:\\"
  done
}

return_small_drives() {
  local mount_point
  for mount_point in "${SMALL_DRIVE_MOUNTS[@]}"; do umount "$mount_point" 2>/dev/null || true; done
  SMALL_DRIVE_MOUNTS=()
}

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

# Usage: run_test_program PROGRAM LOGS [FUNCTION]  (prints its line; false
# on failure). With FUNCTION, only that test function runs.
run_test_program() {
  local program="$1" logs="$2" function="${3:-}" name code=0 started=$SECONDS
  name="$(basename "$program" .exe)${function:+.$function}"
  (
    cd "$(dirname "$program")"
    use_build_libraries
    export QELTO_TEST_BINARY_DIR="$test_binary_dir" QELTO_PROGRAM="$test_program_exe"
    export QELTO_DRIVER="$test_driver_exe" QELTO_WINDOW_DRIVER="$test_window_driver_exe"
    # Lanes share the cores: Qt Test's own bound on a function's time
    # gives way to this program's bound, so a loaded machine fails nothing.
    export QTEST_FUNCTION_TIMEOUT=$((WINE_TIMEOUT * 1000))
    timeout "$WINE_TIMEOUT" wine "$program" ${function:+"$function"} >"$logs/$name.log" 2>&1
  ) || code=$?
  printf '  %-32s %s (%ds)\n' "$name" "$(grep -a '^Totals:' "$logs/$name.log" | tail -n1 || echo "no totals")" $((SECONDS - started))
  if [ "$code" -ne 0 ]; then
    echo "$name exited with $code (log: $logs/$name.log)" >>"$logs/failures"
    # What went wrong, for the end of the output: Qt Test's failures, or
    # where there are none (a crash, wine itself), the log's last lines.
    {
      echo "--- $name (exit $code)"
      grep -a -m 40 -E '^(FAIL!|   Loc:)' "$logs/$name.log" || tail -n 25 "$logs/$name.log"
    } | tr -d '\r' >>"$logs/failure-details"
    return 1
  fi
}

# One lane: takes the next program from the shared queue until none is left.
run_test_lane() {
  local queue="$1" logs="$2" entry program function
  while true; do
    entry="$(flock "$queue" sh -c 'head -n1 "$1"; sed -i 1d "$1"' _ "$queue")"
    [ -n "$entry" ] || return 0
    read -r program function <<<"$entry"
    run_test_program "$program" "$logs" "$function" || true
  done
}

# The lines of standard input matching the given patterns first, in the
# patterns' order, then the rest in their own order.
matching_first() {
  local lines pattern
  lines="$(cat)"
  for pattern in "$@"; do grep -- "$pattern" <<<"$lines" || true; done
  for pattern in "$@"; do lines="$(grep -v -- "$pattern" <<<"$lines" || true)"; done
  [ -z "$lines" ] || echo "$lines"
}

# The queue's entries for one program: the program, or each of its test
# functions when it is one of SPLIT_TEST_PROGRAMS.
queue_entries() {
  local program="$1" name split
  name="$(basename "$program" .exe)"
  for split in "${SPLIT_TEST_PROGRAMS[@]}"; do
    if [ "$name" = "$split" ]; then
      local functions
      functions="$( (cd "$(dirname "$program")" && use_build_libraries \
        && timeout "$WINE_TIMEOUT" wine "$program" -functions) 2>/dev/null \
        | tr -d '\r' | sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)()$/\1/p')" || true
      # A program that cannot list its functions runs whole, and fails there.
      if [ -z "$functions" ]; then
        echo "$program"
        return
      fi
      matching_first $(printf '^%s$ ' "${LONGEST_TEST_FUNCTIONS[@]}") <<<"$functions" | sed "s|^|$program |"
      return
    fi
  done
  echo "$program"
}

# Usage: run_test_programs [CHECK ...]: every test program, and the checks
# (functions of test.sh) on the first lane's prefix and display meanwhile.
run_test_programs() {
  echo "== test programs under wine ($TEST_LANES lanes)"
  write_test_qt_conf
  # Every program is given the same Windows paths: worked out once here,
  # for all lanes (each winepath is a wine process of its own).
  windows_library_paths
  test_binary_dir="$(windows_path "$BUILD_DIR")"
  test_program_exe="$(windows_path "$PROGRAM_EXE")"
  test_driver_exe="$(windows_path "$BUILD_DIR/tests/packaging_driver.exe")"
  test_window_driver_exe="$(windows_path "$BUILD_DIR/tests/window_driver.exe")"
  local logs="$WORK/test-programs"
  mkdir -p "$logs"
  rm -f "$logs/failures" "$logs/failure-details"
  local queue="$logs/queue"
  # tests/ and the core's own tests in tests/packaging/.
  local all
  all="$(ls "$BUILD_DIR"/tests/test_*.exe "$BUILD_DIR"/tests/*/test_*.exe 2>/dev/null || true)"
  local program
  matching_first $(printf '/%s\\.exe$ ' "${LONGEST_TEST_PROGRAMS[@]}") <<<"$all" \
    | while read -r program; do queue_entries "$program"; done >"$queue"
  local lane pids=()
  for lane in $(seq 1 $((TEST_LANES - 1))); do
    (
      trap 'stop_wine; return_small_drives' EXIT
      start_wine "$WORK/lane-$lane" $((91 + 50 * lane)) || { echo "lane $lane: wine did not start" >>"$logs/failures"; exit 1; }
      lend_small_drives "$WORK/lane-$lane"
      run_test_lane "$queue" "$logs"
    ) &
    pids+=($!)
  done
  lend_small_drives "$WORK"
  # The first lane does the given checks first, while the others start on
  # the queue, then joins them.
  local check
  for check in "$@"; do "$check"; done
  run_test_lane "$queue" "$logs"
  local pid
  for pid in "${pids[@]}"; do wait "$pid" || true; done
  if [ -s "$queue" ]; then echo "programs never run: $(tr '\n' ' ' <"$queue")" >>"$logs/failures"; fi
  if [ -f "$logs/failure-details" ]; then cat "$logs/failure-details" >&2; fi
  if [ -f "$logs/failures" ]; then
    local line
    while IFS= read -r line; do fail "$line"; done <"$logs/failures"
  fi
}
