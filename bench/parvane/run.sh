#!/bin/bash
# Reading speed of KVQ_NIFTI_IO beside nibabel, on a 61x73x61x230 float32 series (made here, not kept)
# and on mricron-data's ch2bet.nii.gz. Usage: bench/parvane/run.sh [build folder] [repeats]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
repeats=${2:-5}
python=/usr/bin/python3

cmake --build "$build" --target parvane_read_timing >/dev/null
tool=$(find "$build" -name parvane_read_timing -type f -perm -u+x | head -n 1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" "$here/make_series.py" "$work/series_61x73x61x230.nii"

printf '%-28s %12s %12s %16s %16s %18s %18s\n' file parvane_med parvane_best nibabel_fdata_med \
    nibabel_fdata_best nibabel_stored_med nibabel_stored_best
for file in "$work/series_61x73x61x230.nii" /usr/share/mricron/templates/ch2bet.nii.gz; do
    read -r ours_med ours_best < <("$tool" "$file" "$repeats")
    read -r fd_med fd_best st_med st_best < <("$python" "$here/nibabel_timing.py" "$file" "$repeats")
    printf '%-28s %12s %12s %16s %16s %18s %18s\n' "$(basename "$file")" "$ours_med" "$ours_best" \
        "$fd_med" "$fd_best" "$st_med" "$st_best"
done
echo "(milliseconds per read; parvane keeps the stored type, get_fdata gives float64; nibabel_stored of an"
echo " uncompressed file is a memory map that reads nothing until used, so get_fdata is the reference)"
