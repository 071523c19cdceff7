#!/bin/bash
# The model's construction for 40 subjects beside numpy, in one run.
# Usage: bench/model/run.sh [build folder] [subjects]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$(cd "$here/../.." && pwd)/build}
cmake --build "$build" --target model_bench >/dev/null
"$build/bench/model/model_bench" "${2:-40}"
