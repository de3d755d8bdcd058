#!/usr/bin/env bash
# Installs what is needed, builds and runs the whole test suite: the Linux
# build (libFuzzer targets, then every Qt Test program on the offscreen
# platform), then the Windows program, cross-built and tested under wine on
# a virtual display. Needs no display. Exits non-zero on any failure. Each
# step's start is printed with the time, so a slow machine shows where its
# minutes went.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { echo "=== $* ($(date -u +%H:%M:%S))"; }

step "installing what is needed"
bash tools/install_deps.sh
step "the Linux build"
bash tools/build.sh
# The cleaners' and the validation's invariants under libFuzzer, for a
# bounded number of runs.
step "the fuzzers"
bash tools/run_fuzzers.sh 20000
step "the Linux tests"
ctest --preset default -j"$(nproc)"
step "the Windows build"
bash tools/windows/build.sh
step "the Windows tests"
bash tools/windows/test.sh
step "done"
