#!/usr/bin/env bash
# Configures the project in build/ (Release) and builds everything: the program, its tools, the
# tests and the benchmarks. Arguments go to the configure step.
# VELMORAN_BUILD_JOBS sets how many compiles run at once (default: every core).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORAN_BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build" --parallel "${VELMORAN_BUILD_JOBS:-$(nproc)}"
