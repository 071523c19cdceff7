"""What every Python reference prints for bench/run.sh (the same lines as bench_report.h):
result BEST MEDIAN REPEATS, threads N, check VALUE, says TEXT. The work runs once untimed first."""
import os
import time


def time_repeats(repeats, work):
    work()
    seconds = []
    for _ in range(max(1, repeats)):
        start = time.perf_counter()
        work()
        seconds.append(time.perf_counter() - start)
    seconds.sort()
    print(f"result {seconds[0]:.6f} {seconds[len(seconds) // 2]:.6f} {max(1, repeats)}")


def report(threads=None, check=None, says=None):
    if threads is not None:
        print(f"threads {threads}")
    if check is not None:
        print(f"check {float(check):.10g}")
    if says:
        print(f"says {says}")


def blas_threads():
    """The threads numpy's BLAS uses (OpenBLAS takes every core unless told otherwise)."""
    for name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS"):
        if os.environ.get(name):
            return int(os.environ[name])
    return os.cpu_count()
