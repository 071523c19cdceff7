#!/usr/bin/env bash
# Builds the motion-file fuzz target with clang-14's libFuzzer, AddressSanitizer and UBSan.
# Usage: bash Velmoran/tests/batch/fuzz/build.sh [output]   (default /tmp/motion_table_fuzz)
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../.." && pwd)"
out="${1:-/tmp/motion_table_fuzz}"
clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined \
    -I"$top/Velmoran" -I"$top/common/include" -I"$top/Tavelon/include" \
    "$top/Velmoran/tests/batch/fuzz/motion_table_fuzz.cpp" "$top/Velmoran/batch/MotionTable.cpp" \
    -o "$out"
echo "$out"
