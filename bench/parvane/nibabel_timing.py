#!/usr/bin/python3
"""nibabel_timing.py FILE [REPEATS]: the reference for parvane_read_timing.

Times nibabel.load + get_fdata (the usual way to read an image into memory with nibabel, which gives
float64) and, for a like-for-like figure, load + the stored-type array (np.asanyarray(dataobj)).
After one warm-up read, prints the medians and the bests in milliseconds:
    fdata_median fdata_best stored_median stored_best
"""
import sys
import time

import nibabel
import numpy as np


def timed(read, repeats):
    read()
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        read()
        times.append((time.perf_counter() - start) * 1000.0)
    times.sort()
    return times[len(times) // 2], times[0]


def main():
    path = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    fdata = timed(lambda: nibabel.load(path).get_fdata(), repeats)
    stored = timed(lambda: np.asanyarray(nibabel.load(path).dataobj), repeats)
    print("%.1f %.1f %.1f %.1f" % (fdata + stored))


if __name__ == "__main__":
    main()
