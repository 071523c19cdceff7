#!/bin/sh
# The loop helper, its thread pool and the worker count must exist once in the process: exported by
# the shared core (first argument) and by none of the libraries that use it (the other arguments).
set -eu
core="$1"; shift
if ! nm -D --defined-only "$core" | c++filt | grep -q 'ParallelFor'; then
    echo "ParallelFor is not exported by $core"; exit 1
fi
for lib in "$@"; do
    if nm -D --defined-only "$lib" | c++filt | grep -E 'ParallelFor|WorkerThreadCount'; then
        echo "a second copy of the loop helper in $lib"; exit 1
    fi
done
