#!/usr/bin/env bash
# Builds the benchmarks, writes their inputs, runs every row of rows.txt (ours, then the peer's
# reference) and prints one table. See README.md.
#
#   bench/run.sh [BUILD_FOLDER] [WORD...]
#
# BUILD_FOLDER defaults to build/ (configured as a Release build when it does not exist yet). WORDs
# keep the rows whose operation contains one of them, e.g. bench/run.sh build detrend "band-pass".
# BENCH_REPEATS (default 5) sets the timed runs per side; BENCH_DATA a folder to keep the inputs in
# between runs (default: a temporary folder, removed at the end).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/.." && pwd)"
build="${1:-$top/build}"
shift || true
repeats="${BENCH_REPEATS:-5}"

# The Python side, the rendering reference and the X server it needs come from Debian. numpy's
# products run on OpenBLAS on all cores, as a careful user would have them (Debian's fallback BLAS is
# the single-threaded reference one).
missing=()
for package in python3-numpy libopenblas0-pthread python3-scipy python3-nibabel python3-vtk9 python3-igraph xvfb xauth; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "installing ${missing[*]}" >&2
    sudo_prefix=""
    [[ $(id -u) -ne 0 ]] && sudo_prefix="sudo"
    $sudo_prefix apt-get install -y "${missing[@]}" >&2
fi

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
elif grep -q '^VELMORAN_BENCH:BOOL=OFF' "$build/CMakeCache.txt"; then
    # A build the test script made leaves the benchmarks out.
    cmake -S "$top" -B "$build" -DVELMORAN_BENCH=ON >&2
fi
cmake --build "$build" --parallel "${BENCH_BUILD_JOBS:-3}" --target benchmarks >&2

data="${BENCH_DATA:-}"
if [[ -z "$data" ]]; then
    data="$(mktemp -d)"
    trap 'rm -rf "$data"' EXIT
fi
if [[ ! -f "$data/two_regions.nii" ]]; then
    echo "writing the inputs to $data" >&2
    /usr/bin/python3 "$here/make_data.py" "$data"
fi
if [[ ! -f "$data/atlas_warp/T1_seg_sn.mat" ]]; then
    /usr/bin/python3 "$here/dti/make_atlas_warp_data.py" "$data"
fi

echo "$(nproc) cores; $(uname -sr); $(date -u '+%Y-%m-%d %H:%M UTC')"
run=(/usr/bin/python3 "$here/run_rows.py" "$build" "$data" "$repeats" "$@")
if [[ -z "${DISPLAY:-}" ]]; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}"
else
    "${run[@]}"
fi
