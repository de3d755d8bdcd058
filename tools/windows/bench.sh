#!/usr/bin/env bash
# Runs the benchmark of the Windows build under wine, in a wine prefix and
# on a virtual display of its own, as the Windows tests run theirs:
#   bash tools/windows/bench.sh [qelto_bench options]
# (for example `taskset -c 2,3 bash tools/windows/bench.sh --set window`).
# Run tools/windows/build.sh first. Only the program's own writers and the
# window are measured: the other packers are Linux programs. Not part of
# the Windows tests.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$WINDOWS_DIR/wine_env.sh"
cd "$PROJECT_DIR"

BUILD_DIR="$PROJECT_DIR/build-windows"
BENCH_EXE="$BUILD_DIR/bench/qelto_bench.exe"
DRIVER_EXE="$BUILD_DIR/tests/packaging_driver.exe"
[ -f "$BENCH_EXE" ] && [ -f "$DRIVER_EXE" ] || die "no Windows build: run tools/windows/build.sh first"

source "$WINDOWS_DIR/library_paths.sh"

WORK="$BUILD_DIR/wine-bench"
rm -rf "$WORK"
trap stop_wine EXIT
# Wine turns the command line and file names to UTF-16 through the locale.
export LANG=C.UTF-8
start_wine "$WORK"
use_build_libraries
# The generated documents and packages stay in the prefix's own temporary
# folder, on the same disk as the Linux benchmark's.
timeout "${QELTO_BENCH_TIMEOUT:-7200}" wine "$BENCH_EXE" --driver "$(windows_path "$DRIVER_EXE")" "$@"
