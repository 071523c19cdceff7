#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test.
# The exit code is the tests' result. GUI tests run offscreen; OpenGL tests under Xvfb.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

bash scripts/install-packages.sh

jobs="$(nproc)"
# The tests' numpy/scipy references run through scripts/reference-python (Debian's Python with a
# malloc setting that spares them most of their page faults).
python="$top/scripts/reference-python"
build="$top/build"
# The benchmarks are left out: bench/run.sh builds them when they are run.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORAN_PYTHON="$python" -DVELMORAN_BENCH=OFF
cmake --build "$build" --parallel "$jobs"

# The tests use their own data root, made fresh for this run.
export VELMORAN_DATA_ROOT="$build/test-data-root"
export QT_QPA_PLATFORM=offscreen
# The packages are installed, the tests prepare their data root, run on Xvfb and have two worker
# threads: a test that finds any of these missing fails here instead of skipping.
export VELMORAN_TESTS_HAVE_ALL_DATA=1
# The test programs run side by side, one per core: each uses two worker threads, and the
# references' numpy one BLAS thread, instead of one per core each, which only made them take turns.
export VELMORAN_THREADS=2 OPENBLAS_NUM_THREADS=1
status=0
# Each test program (or shard of one) writes its cases' results to test-results/; the skipped
# cases are counted from there.
rm -rf "$build/test-results"
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir "$build" --output-on-failure --parallel "$jobs" || status=1
echo "tests skipped: $(cat "$build"/test-results/*.xml 2>/dev/null | grep -c 'result="skipped"' || true)"

# Memory-safety run: every test registered for it, built with AddressSanitizer and UBSan. Line
# tables (-g1) are all the sanitizers' reports need for file and line; full debug information only
# made the compiles and links slower. The libraries are built at -Og: unoptimised, the program the
# tests start spent most of the run in its own loops (the batch chains took twice as long), and -Og
# costs their compile little. The tests' own code is built unoptimised: with the sanitizers, -O1
# doubled its compile time, the larger part of this build, for code that runs briefly.
asan="$top/build-sanitize"
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORAN_SANITIZE=ON -DVELMORAN_PYTHON="$python" \
    "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -Og" "-DCMAKE_C_FLAGS_DEBUG=-g1 -Og" -DVELMORAN_TEST_OPTIMISATION=-O0 \
    -DVELMORAN_BENCH=OFF -DVELMORAN_SANITIZE_FOLDERS=all
cmake --build "$asan" --parallel "$jobs" --target sanitized_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$top/scripts/lsan-suppressions.txt:print_suppressions=0" \
    xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir "$asan" --output-on-failure --parallel "$jobs" --label-regex sanitize || status=1

# Fuzzing: every reader of outside input for a short while from its seeds (about a minute in all),
# in a clang build with libFuzzer. The seeds and kept crashers are also replayed by the tests above,
# and those replays decide the result; a new input found here is reported and kept in fuzz/crashers/
# for a person to look at and commit with its fix, so a lucky find does not fail an unrelated change.
FUZZ_BUILD_JOBS="$jobs" tools/fuzz.sh all 60 "$top/build-fuzz" ||
    echo "FUZZING FOUND A NEW FAILING INPUT: see fuzz/crashers/ and the log above" >&2

exit $status
