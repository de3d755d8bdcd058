#!/usr/bin/env bash
# Installs what is needed, builds and opens the window. Without a display
# the window opens on a virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh
bash tools/build.sh
# The program's name, as CMakeLists.txt sets it.
source build/product.env
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "build/app/$PROGRAM_NAME"
fi
exec "build/app/$PROGRAM_NAME"
