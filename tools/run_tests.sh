#!/usr/bin/env bash
# Installs what is needed, builds and runs the whole test suite. Exits
# non-zero on any failure. Needs no display: the window tests run on Qt's
# offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh
bash tools/build.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 900)
# The invariants of the cleaners and of the validation decision under
# libFuzzer, for a bounded number of runs.
bash tools/run_fuzzers.sh 20000
