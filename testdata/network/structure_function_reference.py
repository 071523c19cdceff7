#!/usr/bin/python3
"""The structure-function summaries by numpy and scipy: the reference of the DTI library's summaries
and of the rows the structure-function commands write.

Usage:
  structure_function_reference.py cases OUT_FOLDER
  structure_function_reference.py check FOLDER WORKBOOK --command ID [--areas LIST]

cases: writes OUT_FOLDER/case<i>.bin (int32 m, then the m x m float32 functional values, the m x m
int32 fibre counts and the m x m float32 distances, row-major, little-endian) for the seeded cases
below, and OUT_FOLDER/case<i>.txt with their summaries, one block per variant:
    variant NAME                 (pearson, spearman, intra, inter)
    values V1 V2 V3 V4
    array1 N v ...   array2 N v ...   array3 N v ...   array4 N v ...
The summary looks at the pairs r < c (intra: labels r + 1 and c + 1 of one parity, inter: of different
parity); connected = count > 0; a distance counts when finite and >= 0.
  array 1 / 3: mean functional value of the connected / unconnected pairs per bin floor(d)
               (floor(largest d) + 1 bins, numpy bincount);
  array 2 / 4: mean functional value / distance of the pairs with e fibres (largest count + 1);
  values: scipy.stats.pearsonr (spearman: spearmanr, average ranks) of functional value and count
          over the connected pairs, of functional value and distance over all pairs; the mean
          functional value of the connected pairs; the connected fraction.
Nothing to average or correlate (an empty bin, fewer than 3 pairs, a constant side) gives 0.

check: the summary workbook WORKBOOK (sheet "Summary": row i + 2 the row of index i, columns label,
values 1-4, nNum1, nNum2; sheets "Array 1" .. "Array 4": the label, then the elements) against the
rows command ID makes from the files of FOLDER:
  32828: areas 79..84 (or LIST), a row per area averaged over its records;
  32853: area 3, a row per record, not averaged;
  32838: BAPandNZVale.dat, BAConn.dat, BAEuclDist.dat, one row averaged over the records;
  32876 / 32877 / 32888 / 32889: a row per functional file (BAPandNZVale<n>.dat, n of any number of
  digits, letter case aside, in the order of n, equal numbers in name order) with BAConn.dat and
  BAEuclDist.dat, pearson / spearman / intra / inter.
Averaging: array elements are summed (float32, rounded after each addition) with a counter per
element; the scalars above 0 are summed with a count; element = sum / (count + 1e-7), the FC/SC
family's arrays 3 and 4 count / (sum + 1e-7); scalar = sum / (count + 1e-7). A value passes within
1e-5 relative (1e-6 absolute). Prints one line per failure; exit 0 when all passed.
"""
import math
import os
import re
import struct
import sys

import numpy as np
from scipy import stats

VARIANTS = ("pearson", "spearman", "intra", "inter")


# ---- the summary ---------------------------------------------------------------------------------

def bin_means(index, weights, n):
    if n == 0:
        return np.zeros(0)
    counts = np.bincount(index, minlength=n)
    sums = np.bincount(index, weights=weights, minlength=n)
    return np.where(counts > 0, sums / np.maximum(counts, 1), 0.0)


def correlation(x, y, spearman):
    if x.size < 3 or np.all(x == x[0]) or np.all(y == y[0]):
        return 0.0
    if spearman:
        return float(stats.spearmanr(x, y).correlation)
    return float(stats.pearsonr(x, y)[0])


def summary(fc, sc, dist, variant):
    """(values [4], arrays [4]) of one record's matrices."""
    m = fc.shape[0]
    r, c = np.triu_indices(m, 1)
    if variant == "intra":
        keep = (r % 2) == (c % 2)
    elif variant == "inter":
        keep = (r % 2) != (c % 2)
    else:
        keep = np.ones(r.size, dtype=bool)
    r, c = r[keep], c[keep]
    f = fc[r, c].astype(np.float64)
    s = sc[r, c].astype(np.int64)
    d = dist[r, c].astype(np.float64)
    if f.size == 0:
        return [0.0] * 4, [np.zeros(0)] * 4
    valid = np.isfinite(d) & (d >= 0)
    conn = s > 0
    bins = int(np.floor(d[valid].max())) + 1 if valid.any() else 0
    b = np.floor(d[valid]).astype(np.int64)
    cv = conn[valid]
    array1 = bin_means(b[cv], f[valid][cv], bins)
    array3 = bin_means(b[~cv], f[valid][~cv], bins)
    fibres = int(s.max()) + 1
    array2 = bin_means(s, f, fibres)
    array4 = bin_means(s[valid], d[valid], fibres)
    spearman = variant == "spearman"
    values = [correlation(f[conn], s[conn].astype(np.float64), spearman),
              correlation(f[valid], d[valid], spearman),
              float(f[conn].mean()) if conn.any() else 0.0,
              float(conn.sum()) / f.size]
    return values, [array1, array2, array3, array4]


# ---- cases ---------------------------------------------------------------------------------------

def make_case(rng, m, hemispheres, max_count, bad_distances):
    position = rng.uniform(0, 60, size=(m, 3))
    if hemispheres:  # labels 2k - 1 left of the midline, 2k right: node r is label r + 1
        position[0::2, 0] = -np.abs(position[0::2, 0])
        position[1::2, 0] = np.abs(position[1::2, 0])
    dist = np.sqrt(((position[:, None, :] - position[None, :, :]) ** 2).sum(axis=2)).astype(np.float32)
    series = rng.standard_normal((m, 30))
    series = np.exp(-dist / 20.0) @ series
    fc = np.corrcoef(series).astype(np.float32)
    counts = np.floor(max_count * np.exp(-dist / 25.0) * rng.uniform(0, 1.5, size=(m, m))).astype(np.int32)
    counts = np.triu(counts, 1)
    counts = counts + counts.T
    if bad_distances:
        dist[0, 1] = dist[1, 0] = np.nan
        dist[2, 3] = dist[3, 2] = -1.0
    return fc, counts.astype(np.int32), dist


def cases(out):
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(54)
    made = [make_case(rng, 37, False, 30, False),   # an area's voxels
            make_case(rng, 84, True, 12, False),    # the Brodmann areas: many tied counts
            make_case(rng, 84, True, 40, True),     # distances that are no number or negative
            make_case(rng, 5, False, 0, False)]     # no pair connected
    for i, (fc, sc, dist) in enumerate(made):
        m = fc.shape[0]
        with open(os.path.join(out, f"case{i}.bin"), "wb") as f:
            f.write(struct.pack("<i", m))
            f.write(fc.astype("<f4").tobytes())
            f.write(sc.astype("<i4").tobytes())
            f.write(dist.astype("<f4").tobytes())
        with open(os.path.join(out, f"case{i}.txt"), "w") as f:
            for variant in VARIANTS:
                values, arrays = summary(fc, sc, dist, variant)
                f.write(f"variant {variant}\n")
                f.write("values " + " ".join(repr(float(v)) for v in values) + "\n")
                for k, a in enumerate(arrays):
                    f.write(f"array{k + 1} {a.size} " + " ".join(repr(float(v)) for v in a) + "\n")


# ---- the commands' rows --------------------------------------------------------------------------

def read_matrices(path, dtype, sides):
    raw = np.fromfile(path, dtype=dtype)
    out, at = [], 0
    for m in sides:
        out.append(raw[at:at + m * m].reshape(m, m))
        at += m * m
    return out


def area_records(folder, area):
    counts = np.fromfile(os.path.join(folder, f"BA{area}Pixels.dat"), dtype="<i4")
    sides = [int(v) for v in counts[1:1 + counts[0]]]
    fc = read_matrices(os.path.join(folder, f"BA{area}PandNZVale.dat"), "<f4", sides)
    sc = read_matrices(os.path.join(folder, f"BA{area}Conn.dat"), "<i4", sides)
    dist = read_matrices(os.path.join(folder, f"BA{area}EulerDist.dat"), "<f4", sides)
    return list(zip(fc, sc, dist))


def whole_brain_records(fc_path, sc_path, dist_path):
    n = os.path.getsize(fc_path) // (84 * 84 * 4)
    sides = [84] * n
    return list(zip(read_matrices(fc_path, "<f4", sides), read_matrices(sc_path, "<i4", sides),
                    read_matrices(dist_path, "<f4", sides)))


def average(summaries, family):
    """The commands' averaging of (values, arrays) summaries into one row."""
    n1 = max([a[0].size for _, a in summaries], default=0)
    n2 = max([a[1].size for _, a in summaries], default=0)
    sums = [np.zeros(n, dtype=np.float32) for n in (n1, n2, n1, n2)]
    counters = [np.zeros(n, dtype=np.int64) for n in (n1, n2)]
    scalar_sums = [np.float32(0)] * 4
    scalar_counts = [0] * 4
    for values, arrays in summaries:
        for k in range(4):
            a = arrays[k].astype(np.float32)
            sums[k][:a.size] = (sums[k][:a.size] + a).astype(np.float32)
        counters[0][:arrays[0].size] += 1
        counters[1][:arrays[1].size] += 1
        for k, v in enumerate(values):
            v = np.float32(v)
            if v > 0:
                scalar_sums[k] = np.float32(scalar_sums[k] + v)
                scalar_counts[k] += 1
    arrays = []
    for k in range(4):
        count = counters[k % 2].astype(np.float64)
        if family and k >= 2:
            arrays.append((count / (sums[k].astype(np.float64) + 1e-7)).astype(np.float32))
        else:
            arrays.append((sums[k].astype(np.float64) / (count + 1e-7)).astype(np.float32))
    values = [float(np.float32(float(scalar_sums[k]) / (scalar_counts[k] + 1e-7))) for k in range(4)]
    return values, arrays


def functional_files(folder):
    names = sorted(os.listdir(folder), key=lambda n: (n.lower(), n))
    numbered = [(int(m.group(1)), n) for n in names
                for m in [re.fullmatch(r"bapandnzvale([0-9]+)\.dat", n.lower())]
                if m and os.path.isfile(os.path.join(folder, n))]
    return [n for _, n in sorted(numbered, key=lambda entry: entry[0])]  # stable: name order within a number


def expected_rows(folder, command, areas):
    """[(label, values, arrays)] in row order."""
    family = {32876: "pearson", 32877: "spearman", 32888: "intra", 32889: "inter"}
    if command == 32828:
        return [(a, *average([summary(*rec, "pearson") for rec in area_records(folder, a)], False))
                for a in areas]
    if command == 32853:
        return [(3, *summary(*rec, "pearson")) for rec in area_records(folder, 3)]
    sc_path, dist_path = os.path.join(folder, "BAConn.dat"), os.path.join(folder, "BAEuclDist.dat")
    if command == 32838:
        records = whole_brain_records(os.path.join(folder, "BAPandNZVale.dat"), sc_path, dist_path)
        return [(0, *average([summary(*rec, "pearson") for rec in records], False))]
    rows = []
    for i, name in enumerate(functional_files(folder)):
        records = whole_brain_records(os.path.join(folder, name), sc_path, dist_path)
        rows.append((i + 1, *average([summary(*rec, family[command]) for rec in records], True)))
    return rows


def close(a, b):
    return abs(a - b) <= 1e-6 + 1e-5 * abs(b)


def check(folder, workbook, command, areas):
    import openpyxl
    book = openpyxl.load_workbook(workbook, data_only=True)
    rows = expected_rows(folder, command, areas)
    failures = 0

    def fail(text):
        nonlocal failures
        failures += 1
        print(text)

    summary_sheet = book["Summary"]
    for i, (label, values, arrays) in enumerate(rows):
        got = [cell.value for cell in summary_sheet[i + 2]]
        want = [label] + values + [arrays[0].size, arrays[1].size]
        if len(got) < len(want) or not all(g is not None and close(float(g), float(w)) for g, w in zip(got, want)):
            fail(f"Summary row {i + 2}: {got} != {want}")
        for k in range(4):
            sheet = book[f"Array {k + 1}"]
            cells = [cell.value for cell in sheet[i + 2]]
            cells = cells[:1] + [v for v in cells[1:] if v is not None]
            want = [label] + [float(v) for v in arrays[k]]
            if len(cells) != len(want) or not all(close(float(g), w) for g, w in zip(cells, want)):
                fail(f"Array {k + 1} row {i + 2}: {cells[:8]}... != {want[:8]}... ({len(cells)} / {len(want)})")
    if summary_sheet.max_row != len(rows) + 1:
        fail(f"Summary holds {summary_sheet.max_row - 1} rows, not {len(rows)}")
    print(f"{len(rows)} rows checked, {failures} failures")
    return failures == 0


def parse_areas(text):
    areas = []
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        areas.extend(range(int(lo), int(hi or lo) + 1))
    return areas


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "cases":
        cases(args[1])
        return
    if len(args) >= 5 and args[0] == "check" and args[3] == "--command":
        areas = parse_areas(args[6]) if len(args) >= 7 and args[5] == "--areas" else list(range(79, 85))
        sys.exit(0 if check(args[1], args[2], int(args[4]), areas) else 1)
    sys.exit(__doc__)


if __name__ == "__main__":
    main()
