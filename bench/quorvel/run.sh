#!/bin/sh
# Runs the rendering benchmark and the VTK reference in one run and prints both, with the machine's
# load (other work on the machine slows both). The single-thread run shows the figures without
# competition for cores.
# Usage: bench/quorvel/run.sh [build dir]   (default: build)
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg) =="
echo "== Quorvel (this library), $(nproc) cores =="
"$build/bench/quorvel/quorvel_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== Quorvel, one thread (VELMORAN_THREADS=1) =="
VELMORAN_THREADS=1 "$build/bench/quorvel/quorvel_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== Quorvel atlas views, each call whole, beside the template cast they contain (target 200 ms) =="
"$build/bench/quorvel/quorvel_views_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== Reference: Debian python3-vtk9 CPU ray casting, 8 threads, shading on =="
xvfb-run -a /usr/bin/python3 "$here/vtk_reference.py"
echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg) =="
