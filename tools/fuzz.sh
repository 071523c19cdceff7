#!/usr/bin/env bash
# Fuzzes one reader of outside input (or all of them) with libFuzzer for a while.
#
#   tools/fuzz.sh READER SECONDS [BUILD_FOLDER]
#
# READER is a harness of fuzz/ (nifti, nifti_gz, nifti_pair, mat_file, workbook, dicom, model_files, dti_fields, fibre_labels, motion_table, connectivity_records, visual_bitmap, area_connectivity, text_table, lock_file, model_record, detrend_record) or "all" (SECONDS
# is then shared out among them). The clang build with the harnesses is made in BUILD_FOLDER
# (default build-fuzz) when needed. The run starts from the checked-in seeds and the crashers, works
# in a scratch copy (the checked-in corpus never changes), and ends with status 1 when an input made
# a harness fail; that input is copied to fuzz/crashers/READER/, where the tests replay it from
# then on. Commit it with the fix.
#
# With FUZZ_WORK=DIR the scratch copy is DIR/READER and stays, with the log of the last run: a
# later run with the same DIR goes on from the inputs the earlier ones found, and a campaign can
# merge them into the seeds at its end (fuzz/README.md).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readers=(nifti nifti_gz nifti_pair mat_file workbook dicom model_files dti_fields fibre_labels motion_table connectivity_records visual_bitmap area_connectivity structure_function text_table lock_file model_record detrend_record)

if [[ $# -lt 2 ]]; then
    echo "usage: tools/fuzz.sh READER SECONDS [BUILD_FOLDER]   (READER: ${readers[*]} or all)" >&2
    exit 2
fi
reader="$1"
seconds="$2"
build="${3:-$top/build-fuzz}"
if [[ "$reader" == all ]]; then
    chosen=("${readers[@]}")
    seconds=$(( (seconds + ${#readers[@]} - 1) / ${#readers[@]} ))
else
    chosen=("$reader")
fi

jobs="${FUZZ_BUILD_JOBS:-3}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    # -O1 with line tables: libFuzzer's usual build, and half the compile time of -O2 with full
    # debug information under the sanitizers.
    CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DVELMORAN_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
fi
targets=()
for r in "${chosen[@]}"; do targets+=("fuzz_$r"); done
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

# One reader's run; its lines go to stdout, its status is the harness's.
fuzz_one() {
    local r="$1" work status=0
    if [[ -n "${FUZZ_WORK:-}" ]]; then
        work="$FUZZ_WORK/$r"
        rm -rf "$work/found"
    else
        work="$(mktemp -d)"
    fi
    mkdir -p "$work/corpus" "$work/found"
    cp "$top/fuzz/corpus/$r/"* "$work/corpus/"
    if compgen -G "$top/fuzz/crashers/$r/*" >/dev/null; then cp "$top/fuzz/crashers/$r/"* "$work/corpus/"; fi
    echo "== fuzzing $r for ${seconds} s"
    # Leaks are checked by the replay tests; here an out-of-memory or slow input counts as a fault
    # too, since a person's file must not take the program down that way either.
    if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/fuzz/fuzz_$r" "$work/corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
            -artifact_prefix="$work/found/" -print_final_stats=1 >"$work/log" 2>&1; then
        status=1
        tail -n 60 "$work/log"
        mkdir -p "$top/fuzz/crashers/$r"
        for found in "$work/found/"*; do
            [[ -f "$found" ]] || continue
            cp "$found" "$top/fuzz/crashers/$r/"
            echo "!! $r: kept $(basename "$found") in fuzz/crashers/$r/"
        done
    else
        grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$work/log" | sed "s/^/   /"
    fi
    [[ -n "${FUZZ_WORK:-}" ]] || rm -rf "$work"
    return $status
}

# The readers are fuzzed side by side, one per core (FUZZ_JOBS); their reports follow in order.
parallel="${FUZZ_JOBS:-$(nproc)}"
reports="$(mktemp -d)"
running=0
for r in "${chosen[@]}"; do
    if (( running >= parallel )); then
        wait -n || true
        running=$((running - 1))
    fi
    ( if fuzz_one "$r" >"$reports/$r.out" 2>&1; then echo 0; else echo 1; fi >"$reports/$r.status" ) &
    running=$((running + 1))
done
wait
status=0
for r in "${chosen[@]}"; do
    cat "$reports/$r.out"
    [[ "$(cat "$reports/$r.status")" == 0 ]] || status=1
done
rm -rf "$reports"
exit $status
