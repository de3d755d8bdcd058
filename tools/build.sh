#!/usr/bin/env bash
# Configures and builds the program, the tests and the benchmark in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
