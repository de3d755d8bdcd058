#!/usr/bin/env bash
# Installs what is needed, builds and opens the window. Without a display
# the window opens on a virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh
bash tools/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" build/app/encrypted_packer_v2
fi
exec build/app/encrypted_packer_v2
