#!/usr/bin/env bash
# Shows dialogs as a person sees them, with the window manager's title bars: for each command ID the
# program starts under Xvfb with openbox, the command shows its dialog, and the whole screen is
# written to OUTDIR/dialog-<ID>.png (ImageMagick's import).
#   Velmoran/tools/dialog_screens.sh OUTDIR [ID]...     (default: 32806 32870 32873 32875)
# Uses the program in $VELMORAN_BUILD_DIR (default <repo>/build).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${VELMORAN_BUILD_DIR:-$top/build}"
out="${1:?usage: dialog_screens.sh OUTDIR [ID]...}"
shift
ids=("$@")
[ ${#ids[@]} -gt 0 ] || ids=(32806 32870 32873 32875)
mkdir -p "$out"
export VELMORAN_PROGRAM="$build/Velmoran/velmoran" OUT="$out"
# One X server for all of them; each program is ended by its own process id.
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  openbox & wm=$!
  sleep 1
  for id in "$@"; do
    QT_QPA_PLATFORM=xcb "$VELMORAN_PROGRAM" --command "$id" & program=$!
    sleep 4
    import -window root "$OUT/dialog-$id.png"
    kill "$program"; wait "$program" 2>/dev/null || true
  done
  kill "$wm"
' screens "${ids[@]}"
ls "$out"/dialog-*.png
