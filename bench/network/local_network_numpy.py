#!/usr/bin/python3
"""local_network_numpy.py AREA DATA [REPEATS]: the peer of the row "local functional network", on
the records local_network_bench reads (DATA/local-areas/BA<AREA>*.dat, written by it first). Reading
is not timed; timed is what command 32849 does, in numpy: per record the positive correlations above
the diagonal, the cut by np.sort at K = int(0.1 P), the float32 distances 0.001 / w of the kept pairs
mirrored; float32 sums and counts by voxel pair; float64 means; the 2 % cut by np.sort of the positive
averages above the diagonal; 0.001 / v where v is above it, mirrored, float32.
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
import numpy as np  # noqa: E402
from bench_report import report, time_repeats  # noqa: E402

area, data = int(sys.argv[1]), sys.argv[2]
repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 5
prefix = os.path.join(data, "local-areas", "BA%d" % area)
sizes = np.fromfile(prefix + "Pixels.dat", dtype="<i4")
sizes = [int(m) for m in sizes[1:1 + int(sizes[0])]]
flat = np.fromfile(prefix + "PandNZVale.dat", dtype="<f4")
records, offset = [], 0
for m in sizes:
    records.append(flat[offset:offset + m * m].reshape(m, m))
    offset += m * m
q = max(sizes)


def cut_of(values, budget):
    return np.sort(values)[values.size - budget] if 0 < budget < values.size else np.float32(0.0)


def work():
    sums = np.zeros((q, q), dtype=np.float32)
    counts = np.zeros((q, q), dtype=np.int32)
    for w in records:
        m = w.shape[0]
        upper = np.triu(np.ones((m, m), dtype=bool), 1)
        listed = w[upper & (w > 0)]
        cut = cut_of(listed, int(np.float32(m * (m - 1) // 2) * np.float32(0.1)))
        keep = upper & (w > cut)
        keep |= keep.T
        with np.errstate(divide="ignore"):
            d = np.where(keep, np.float32(0.001) / w, 0).astype(np.float32)
        sums[:m, :m] += d
        counts[:m, :m] += keep
    averages = (sums / (counts + 1e-9)).astype(np.float32)
    upper = np.triu_indices(q, 1)
    values = averages[upper]
    cut = cut_of(values[values > 0], int(0.02 * (q * (q - 1) // 2)))
    out = np.zeros((q, q), dtype=np.float32)
    with np.errstate(divide="ignore"):
        out[upper] = np.where(values > cut, 0.001 / values.astype(np.float64), 0).astype(np.float32)
    out.T[upper] = out[upper]
    return out


time_repeats(repeats, work)
report(threads=1, check=float(work().astype(np.float64).sum()),
       says="numpy: 32849 over %d records of area %d (%d voxels), np.sort cuts, float32 sums by pair; "
            "check = sum of the drawn matrix" % (len(records), area, q))
