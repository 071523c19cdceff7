#!/usr/bin/env bash
# Installs what the program needs, builds it, prepares the data root and starts Velmoran.
# Arguments are passed to the program (a file name opens that image).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$top/scripts/install-packages.sh"
bash "$top/scripts/build.sh"
build="${VELMORAN_BUILD_DIR:-$top/build}"
if [ -x "$build/tools/prepare-data-root" ]; then
  "$build/tools/prepare-data-root"
fi
if [ -x "$build/Velmoran/velmoran" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/Velmoran/velmoran" "$@"
  fi
  exec "$build/Velmoran/velmoran" "$@"
fi
echo "The program is not built yet."
