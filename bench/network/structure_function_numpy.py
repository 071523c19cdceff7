#!/usr/bin/python3
"""structure_function_numpy.py DATA [REPEATS]: the peer of the structure-function row, on the 20
records of area 78 structure_function_bench writes (DATA/areas20/BA78*.dat). Reading is untimed;
timed is the same summary of every record in numpy: the pairs r < c by triu_indices (made once per
record size), mean FC of the connected / unconnected pairs per 1 mm distance bin and mean FC /
distance per fibre count by bincount, Pearson r of FC with fibre count (connected pairs) and with
distance (all pairs) by corrcoef, the connected pairs' mean FC and fraction.
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
import numpy as np  # noqa: E402
from bench_report import blas_threads, report, time_repeats  # noqa: E402

data = sys.argv[1]
repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
prefix = os.path.join(data, "areas20", "BA78")
sizes = np.fromfile(prefix + "Pixels.dat", dtype="<i4")
sizes = [int(m) for m in sizes[1:1 + sizes[0]]]
raw = [np.fromfile(prefix + name, dtype=t) for name, t in
       (("PandNZVale.dat", "<f4"), ("Conn.dat", "<i4"), ("EulerDist.dat", "<f4"))]
records, offset = [], 0
for m in sizes:
    records.append(tuple(a[offset:offset + m * m].reshape(m, m) for a in raw))
    offset += m * m
upper = {}


def bin_means(index, weights, n):
    counts = np.bincount(index, minlength=n)
    sums = np.bincount(index, weights=weights, minlength=n)
    return np.where(counts > 0, sums / np.maximum(counts, 1), 0.0)


def summarise_all():
    total = 0.0
    for fc, sc, dist in records:
        m = fc.shape[0]
        if m not in upper:
            upper[m] = np.triu_indices(m, 1)
        r, c = upper[m]
        f, s, d = fc[r, c].astype(np.float64), sc[r, c], dist[r, c].astype(np.float64)
        conn = s > 0
        b = d.astype(np.int64)
        bins = int(b.max()) + 1
        bin_means(b[conn], f[conn], bins)
        bin_means(b[~conn], f[~conn], bins)
        bin_means(s, f, int(s.max()) + 1)
        bin_means(s, d, int(s.max()) + 1)
        v1 = np.corrcoef(f[conn], s[conn])[0, 1]
        v2 = np.corrcoef(f, d)[0, 1]
        total += v1 + v2 + f[conn].mean() + conn.mean()
    return total


time_repeats(repeats, summarise_all)
report(threads=blas_threads(), check=summarise_all(),
       says="numpy summary of %d records (triu_indices, bincount, corrcoef, float64); check = sum of the four "
            "values of every record" % len(records))
