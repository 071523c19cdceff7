#!/usr/bin/env bash
# Writes a screenshot of the main window with an image open (default: the brain template) to a PNG.
#   Velmoran/tools/screenshot.sh [OUT.png] [IMAGE] [WIDTHxHEIGHT]
# Builds velmoran-grab in $VELMORAN_BUILD_DIR (default <repo>/build) and runs it under xvfb-run when
# there is no display.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${VELMORAN_BUILD_DIR:-$top/build}"
out="${1:-$PWD/velmoran-main-window.png}"
image="${2:-/usr/share/mricron/templates/ch2bet.nii.gz}"
size="${3:-1440x900}"
cmake --build "$build" --target velmoran-grab >/dev/null
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" "$build/Velmoran/velmoran-grab" "$out" "$image" "$size"
else
  "$build/Velmoran/velmoran-grab" "$out" "$image" "$size"
fi
echo "$out"
