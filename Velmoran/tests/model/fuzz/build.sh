#!/usr/bin/env bash
# Builds the model-file fuzz target with clang-14's libFuzzer, AddressSanitizer and UBSan.
# Usage: bash Velmoran/tests/model/fuzz/build.sh [output]   (default /tmp/model_files_fuzz)
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../.." && pwd)"
out="${1:-/tmp/model_files_fuzz}"
clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined \
    -I"$top/Velmoran" -I"$top/common/include" -I"$top/Tavelon/include" \
    "$top/Velmoran/tests/model/fuzz/model_files_fuzz.cpp" \
    "$top/Velmoran/model/TaskSignalFiles.cpp" "$top/Velmoran/model/ModelFiles.cpp" \
    "$top/common/data_root.cpp" "$top/common/atomic_file.cpp" \
    -o "$out"
echo "$out"
