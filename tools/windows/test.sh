#!/usr/bin/env bash
# Tests the Windows build under wine on a virtual display: every test
# program, a real run of the window writing Chinese-named packages that the
# Linux readers then check byte for byte, the window at 100 % and 150 %, the
# program started alone, the signatures (of a signed copy, and of the
# release as the build made it) and version resources, and the installer
# and uninstaller. Run tools/windows/build.sh first. Exits
# non-zero on any failure; every wine step is bounded by a timeout and wine
# is shut down at the end.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$WINDOWS_DIR/wine_env.sh"
cd "$PROJECT_DIR"

BUILD_DIR="$PROJECT_DIR/build-windows"
[ -f "$BUILD_DIR/product.env" ] || die "no Windows build: run tools/windows/build.sh first"
# The product's name, version and program name, as CMakeLists.txt sets them.
source "$BUILD_DIR/product.env"
DIST_DIR="$PROJECT_DIR/dist/windows"
PROGRAM_DIR="$DIST_DIR/$PROGRAM_NAME"
PROGRAM_EXE="$PROGRAM_DIR/$PROGRAM_NAME.exe"
[ -f "$PROGRAM_EXE" ] || die "no Windows build: run tools/windows/build.sh first"

source "$WINDOWS_DIR/library_paths.sh"

WORK="$BUILD_DIR/wine-test"
rm -rf "$WORK"
trap 'stop_wine; return_small_drives; remove_throwaway_certificate' EXIT
# Wine turns the command line and file names to UTF-16 through the locale.
export LANG=C.UTF-8
start_wine "$WORK"

FAILURES=()
fail() {
  echo "FAILED: $*" >&2
  FAILURES+=("$*")
}

source "$WINDOWS_DIR/check_test_programs.sh"
source "$WINDOWS_DIR/check_window_packages.sh"
source "$WINDOWS_DIR/check_window_scale.sh"
source "$WINDOWS_DIR/check_program_start.sh"
source "$WINDOWS_DIR/check_installer.sh"
source "$WINDOWS_DIR/check_release.sh"

sign_scratch_release
# The window, the shipped program and the installer are tried on the first
# lane while the other lanes run the test programs.
run_test_programs check_window_packages check_window_scale check_program_start check_release check_installer

stop_wine
check_release_unchanged
if [ "${#FAILURES[@]}" -gt 0 ]; then
  echo "== Windows tests: ${#FAILURES[@]} failed" >&2
  printf '  %s\n' "${FAILURES[@]}" >&2
  exit 1
fi
echo "== Windows tests: all passed"
