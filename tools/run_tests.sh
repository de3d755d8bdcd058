#!/usr/bin/env bash
# Installs what is needed, builds and runs the whole test suite: the Linux
# build (libFuzzer targets, then every Qt Test program on the offscreen
# platform), then the Windows program, cross-built and tested under wine on
# a virtual display. Needs no display. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh
bash tools/build.sh
# The cleaners' and the validation's invariants under libFuzzer, for a
# bounded number of runs.
bash tools/run_fuzzers.sh 20000
ctest --preset default -j"$(nproc)"
bash tools/windows/build.sh
bash tools/windows/test.sh
