#!/usr/bin/env bash
# Installs what the program needs, builds the program and the tool that prepares the data root
# (not the tests, benchmarks or fuzz harnesses: scripts/build.sh builds those), prepares the data
# root and starts Velmoran. Arguments are passed to the program (a file name opens that image).
# VELMORAN_BUILD_JOBS sets how many compiles run at once (default: every core); VELMORAN_BUILD_DIR
# the build folder (default: build/).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORAN_BUILD_DIR:-$top/build}"
jobs="${VELMORAN_BUILD_JOBS:-$(nproc)}"
bash "$top/scripts/install-packages.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$jobs" --target velmoran prepare-data-root
"$build/tools/prepare-data-root"
program="$build/Velmoran/velmoran"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

# No display: the program runs on a virtual X display of its own, which this script starts, names
# and stops again when the program ends.
number_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$number_file" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -f "$number_file"' EXIT
for _ in $(seq 100); do
  [ -s "$number_file" ] && break
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "No display, and the virtual display (Xvfb) did not start." >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$number_file" ]; then
  echo "No display, and the virtual display (Xvfb) did not start." >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
cat <<MESSAGE
No display: Velmoran starts on a virtual X display, $DISPLAY (1920x1080), and runs until it is
closed or stopped here with Ctrl-C.
  A picture of that display:   import -display $DISPLAY -window root velmoran-screen.png
To see the window itself, run scripts/run.sh in a desktop session or over "ssh -X". To run commands
with no window at all: $program --headless --command ID ... (README.md, "Running commands from a
terminal or a script").
MESSAGE
# The program runs in the background so that Ctrl-C (or a TERM to this script) reaches the trap,
# which ends the program; the virtual display goes when the script exits.
"$program" "$@" &
running=$!
trap 'kill -TERM "$running" 2>/dev/null' INT TERM
status=0
while kill -0 "$running" 2>/dev/null; do
  wait "$running" && status=0 || status=$?
done
exit "$status"
