#!/usr/bin/python3
"""Per-area voxel networks of the Brodmann areas, as the network commands read them, and the
reference of the voxel-level measures written from them.

Usage:
  make_area_networks.py make WBA_NII OUT_FOLDER [--records K] [--max-voxels N] [--areas LIST] [--seed S]
  make_area_networks.py check FOLDER WORKBOOK --measure degree|centrality --sign 1|2 --areas LIST
                              --first-row-area A [--records-limit R] [--count C]
  make_area_networks.py check-structural-degree FOLDER WORKBOOK_FOLDER --sparsity P --mode M --areas LIST

make: reads the Brodmann label image WBA_NII (regions 1..84, the data root's ZQV/NormTemplate/WBA.nii
on the 3 mm grid) and writes, for each area a of LIST (default 1-84; "77", "79-84", "1,5,9-12"),
OUT_FOLDER/BA<a>Pixels.dat, BA<a>Conn.dat, BA<a>PandNZVale.dat and BA<a>EulerDist.dat with K records
(default 3):
  * the area's voxels are its labelled voxels in C order of the image array, the first N of them
    (default: all); record j keeps the first m_j = N - d_j of those, d_j drawn from 0..min(2, N)
    (record 1 keeps all N), so records differ in size and only the larger reach the last indexes;
  * BA<a>Pixels.dat: int32 K, then m_1 .. m_K;
  * BA<a>PandNZVale.dat: per record the m_j x m_j float32 correlations (numpy corrcoef) of m_j
    series of 40 points: standard normal noise smoothed over the voxels with a Gaussian of 6 mm by
    voxel-centre distance, less the mean over the voxels at each point (so that negative values
    occur), diagonal 1;
  * BA<a>Conn.dat: per record m_j x m_j int32 fibre counts floor(30 exp(-d / 6 mm) u), u uniform
    in [0, 1.5), symmetric, diagonal 0;
  * BA<a>EulerDist.dat: per record the m_j x m_j float32 distances of the voxel centres in mm.
  Records back to back, little-endian, no header; numpy's generator seeded with S (default 52)
  draws everything, area after area. Each file goes to a temporary name first and is renamed.

check: the nodal-property workbook WORKBOOK (sheets "SC" and "FC"; the area of index i at worksheet
row i + 2, its number in column A, voxel v's value in column v + 1) against numpy + networkx for
every area of LIST: the area's row index is a - A. Per record (the first R when given), the
functional network is the system's threshold of the correlations: the values of the sign above
the diagonal (sign 1 the positive, 2 the magnitudes of the negative), K = int(0.5 m(m-1)/2); when
0 < K < c (c values listed) the cut is the (c - K)-th of them sorted ascending (from 0), else 0; a
pair strictly beyond the cut is an edge of length float32(0.001 / |w|). The structural network keeps
the pairs whose count is positive and at least the k-th largest positive count, k = floor(0.5
m(m-1)/2) (all of them when k reaches their number), as edges of length float32(1 / count). The
measure is the binary degree or networkx's betweenness_centrality(weight="length",
normalized=True). Values are averaged by voxel index, sum / (count + 1e-9), over the records;
the row holds C values (default: the largest m of the area's records). A value passes within 1e-5
relative (1e-7 absolute); cells past the row's end must be empty.

check-structural-degree: the workbooks NodalDegree_<BA|AAL|LocalBA|Network>_<P>_Area<a>.xlsx of
WORKBOOK_FOLDER (sheet "Regions", row j + 1 "Record j" with one degree per voxel from column B)
against the binary degree of each record's structural network at sparsity P (as above, with P for
0.5). Records of no voxel have an empty row; an area whose records have no voxel has no workbook.

check and check-structural-degree print one line per failure and a summary; exit 0 when all passed.

local-network: the matrix the local network commands hand to the view, from the per-area files of
FOLDER, written to OUT as int32 Q then Q x Q float32 (little-endian). KIND is structural (area 2),
functional (area 2) or pairs (area 1); Q is the area's largest voxel count. Each record's network
(structural: the lengths float32(1 / count) of the pairs kept at sparsity 0.1 as above; functional:
float32(0.001 / w) of the positive correlations strictly above the cut at sparsity 0.1 as above) is
summed in float32 at voxel pair (r, c) where 0 < value < 10000, with an int count; the average is
sum / (count + 1e-9) in float64, stored as float32 (0 where the sum is exactly 10000). K =
int(0.02 Q(Q - 1)/2); the candidates are the positive averages above the diagonal; the cut e is
the (c - K)-th of them sorted ascending when 0 < K < c, else 0. structural: for r < c in row
order while fewer than K are kept, a pair with v >= e draws g from the Windows C generator seeded
with SEED (x = x 214013 + 2531011, g = (x >> 16) & 0x7FFF) and is kept when g / 32767.000001 <
0.175; functional: float32(0.001 / v) where v > e. pairs: per record the class 1 (correlation > 0,
count > 0) or 2 (correlation > 0, count 0) of every pair r < c, counted; x = int(n1 / (n1 + 1e-6)
+ 0.3), y = int(2 n2 / (n2 + 1e-6) + 0.3), y = 1 where x is 1. All mirrored, diagonal 0.
  make_area_networks.py local-network FOLDER KIND OUT [--seed SEED]
"""
import math
import os
import sys

import networkx as nx
import numpy as np

SERIES_POINTS = 40
SMOOTHING_MM = 6.0
FIBRE_DECAY_MM = 6.0


def parse_areas(text):
    areas = []
    for part in text.split(","):
        if "-" in part:
            lo, hi = part.split("-")
            areas.extend(range(int(lo), int(hi) + 1))
        else:
            areas.append(int(part))
    return areas


def option(args, name, default=None, convert=str):
    if name in args:
        k = args.index(name)
        value = args[k + 1]
        del args[k:k + 2]
        return convert(value)
    return default


def write_staged(path, data):
    staged = path + ".part"
    with open(staged, "wb") as f:
        f.write(data)
    os.replace(staged, path)


def area_voxels_mm(labels, zooms, area):
    index = np.argwhere(labels == area)
    return index.astype(np.float64) * np.asarray(zooms[:3], dtype=np.float64)


def distances(points):
    return np.sqrt(((points[:, None, :] - points[None, :, :]) ** 2).sum(axis=2))


def correlations(points, rng):
    m = points.shape[0]
    if m == 0:
        return np.zeros((0, 0), dtype="<f4")
    kernel = np.exp(-distances(points) ** 2 / (2.0 * SMOOTHING_MM ** 2))
    series = kernel @ rng.standard_normal((m, SERIES_POINTS))
    series -= series.mean(axis=0, keepdims=True)
    with np.errstate(invalid="ignore", divide="ignore"):
        r = np.corrcoef(series) if m > 1 else np.ones((1, 1))
    r = np.nan_to_num(r)
    np.fill_diagonal(r, 1.0)
    return r.astype("<f4")


def fibre_counts(points, rng):
    m = points.shape[0]
    d = distances(points)
    u = rng.uniform(0.0, 1.5, size=(m, m))
    u = np.triu(u, 1)
    u = u + u.T
    counts = np.floor(30.0 * np.exp(-d / FIBRE_DECAY_MM) * u).astype("<i4")
    np.fill_diagonal(counts, 0)
    return counts


def make(args):
    records = option(args, "--records", 3, int)
    max_voxels = option(args, "--max-voxels", None, int)
    areas = option(args, "--areas", list(range(1, 85)), parse_areas)
    seed = option(args, "--seed", 52, int)
    if len(args) != 2:
        sys.exit(__doc__)
    import nibabel as nib

    image = nib.load(args[0])
    labels = np.asanyarray(image.dataobj).astype(np.int64)
    if labels.ndim > 3:
        labels = labels[..., 0]
    zooms = image.header.get_zooms()
    out = args[1]
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(seed)
    for area in areas:
        points = area_voxels_mm(labels, zooms, area)
        if max_voxels is not None:
            points = points[:max_voxels]
        n = points.shape[0]
        sizes = []
        corr, conn, dist = [], [], []
        for j in range(records):
            drop = 0 if j == 0 else int(rng.integers(0, min(2, n) + 1))
            m = n - drop
            sizes.append(m)
            p = points[:m]
            corr.append(correlations(p, rng).tobytes())
            conn.append(fibre_counts(p, rng).tobytes())
            dist.append(distances(p).astype("<f4").tobytes())
        prefix = os.path.join(out, "BA%d" % area)
        write_staged(prefix + "Pixels.dat", np.asarray([records] + sizes, dtype="<i4").tobytes())
        write_staged(prefix + "PandNZVale.dat", b"".join(corr))
        write_staged(prefix + "Conn.dat", b"".join(conn))
        write_staged(prefix + "EulerDist.dat", b"".join(dist))


def read_area(folder, area):
    prefix = os.path.join(folder, "BA%d" % area)
    sizes = np.fromfile(prefix + "Pixels.dat", dtype="<i4")
    k, sizes = int(sizes[0]), [int(m) for m in sizes[1:]]
    corr = np.fromfile(prefix + "PandNZVale.dat", dtype="<f4")
    conn = np.fromfile(prefix + "Conn.dat", dtype="<i4")
    out, offset = [], 0
    for m in sizes[:k]:
        out.append((m, corr[offset:offset + m * m].reshape(m, m), conn[offset:offset + m * m].reshape(m, m)))
        offset += m * m
    return out


def functional_graph(w, sign):
    m = w.shape[0]
    upper = np.triu_indices(m, 1)
    values = w[upper]
    listed = values[values > 0] if sign == 1 else np.abs(values[values < 0])
    pairs = m * (m - 1) // 2
    k = int(np.float32(pairs) * np.float32(0.5))
    c = listed.size
    cut = np.sort(listed)[c - k] if 0 < k < c else np.float32(0.0)
    g = nx.Graph()
    g.add_nodes_from(range(m))
    for i, j, v in zip(upper[0], upper[1], values):
        keep = v > cut if sign == 1 else v < -cut
        if keep:
            g.add_edge(int(i), int(j), length=float(np.float32(0.001 / abs(float(v)))))
    return g


def structural_graph(counts, sparsity):
    m = counts.shape[0]
    upper = np.triu_indices(m, 1)
    values = counts[upper]
    positive = np.sort(values[values > 0])[::-1]
    budget = math.floor(m * (m - 1) / 2 * float(np.float32(sparsity)))
    if budget <= 0 or positive.size == 0:
        cut = None
    elif budget >= positive.size:
        cut = 1
    else:
        cut = positive[budget - 1]
    g = nx.Graph()
    g.add_nodes_from(range(m))
    if cut is not None:
        for i, j, c in zip(upper[0], upper[1], values):
            if c > 0 and c >= cut:
                g.add_edge(int(i), int(j), length=float(np.float32(1.0) / np.float32(c)))
    return g


def measure_of(g, measure):
    n = g.number_of_nodes()
    if measure == "degree":
        return np.array([g.degree(i) for i in range(n)], dtype=np.float64)
    bc = nx.betweenness_centrality(g, weight="length", normalized=True)
    return np.array([bc[i] for i in range(n)], dtype=np.float64)


def close(actual, expected):
    return isinstance(actual, (int, float)) and abs(float(actual) - expected) <= 1e-5 * abs(expected) + 1e-7


def sheet_rows(path, sheet):
    import openpyxl

    book = openpyxl.load_workbook(path, read_only=True, data_only=True)
    rows = [list(row) for row in book[sheet].iter_rows(values_only=True)]
    book.close()
    return rows


def check(args):
    measure = option(args, "--measure")
    sign = option(args, "--sign", 1, int)
    areas = option(args, "--areas", None, parse_areas)
    first_row_area = option(args, "--first-row-area", 1, int)
    limit = option(args, "--records-limit", None, int)
    count = option(args, "--count", None, int)
    if len(args) != 2 or measure not in ("degree", "centrality") or areas is None:
        sys.exit(__doc__)
    folder, workbook = args
    sheets = {"SC": sheet_rows(workbook, "SC"), "FC": sheet_rows(workbook, "FC")}
    failures, checked = 0, 0
    for area in areas:
        records = read_area(folder, area)
        if limit is not None:
            records = records[:limit]
        largest = max([m for m, _, _ in records], default=0)
        width = count if count is not None else largest
        sums = {"SC": np.zeros(max(width, largest)), "FC": np.zeros(max(width, largest))}
        counts = np.zeros(max(width, largest))
        for m, w, c in records:
            if m == 0:
                continue
            sums["FC"][:m] += measure_of(functional_graph(w, sign), measure)
            sums["SC"][:m] += measure_of(structural_graph(c, 0.5), measure)
            counts[:m] += 1
        row_index = area - first_row_area + 1
        for name in ("SC", "FC"):
            expected = sums[name][:width] / (counts[:width] + 1e-9)
            rows = sheets[name]
            row = rows[row_index] if row_index < len(rows) else None
            if row is None or row[0] != area:
                print("%s: no row for area %d" % (name, area))
                failures += 1
                continue
            for v, value in enumerate(expected):
                actual = row[v + 1] if v + 1 < len(row) else None
                checked += 1
                if not close(actual, value):
                    failures += 1
                    if failures <= 40:
                        print("area %d %s voxel %d: workbook %r, reference %r" % (area, name, v + 1, actual, value))
            extra = [x for x in row[width + 1:] if x is not None]
            if extra:
                failures += 1
                print("area %d %s: %d cells past voxel %d" % (area, name, len(extra), width))
    print("%d values checked, %d failures" % (checked, failures))
    return 1 if failures else 0


def check_structural_degree(args):
    sparsity = option(args, "--sparsity", None, float)
    mode = option(args, "--mode", 0, int)
    areas = option(args, "--areas", None, parse_areas)
    if len(args) != 2 or sparsity is None or areas is None:
        sys.exit(__doc__)
    folder, books = args
    mode_name = {0: "BA", 1: "AAL", 2: "LocalBA"}.get(mode, "Network")
    failures, checked = 0, 0
    for area in areas:
        records = read_area(folder, area)
        path = os.path.join(books, "NodalDegree_%s_%s_Area%d.xlsx" % (mode_name, "%g" % float(np.float32(sparsity)),
                                                                       area))
        if not any(m for m, _, _ in records):
            if os.path.exists(path):  # an area of no voxel has no degree and no workbook
                print("workbook %s of an area without voxels" % path)
                failures += 1
            continue
        if not os.path.exists(path):
            print("missing workbook %s" % path)
            failures += 1
            continue
        rows = sheet_rows(path, "Regions")
        for j, (m, _, c) in enumerate(records, start=1):
            row = rows[j] if j < len(rows) else None
            if row is None or row[0] != "Record %d" % j:
                print("area %d: no row for record %d" % (area, j))
                failures += 1
                continue
            expected = measure_of(structural_graph(c, sparsity), "degree") if m else []
            for v, value in enumerate(expected):
                actual = row[v + 1] if v + 1 < len(row) else None
                checked += 1
                if not close(actual, value):
                    failures += 1
                    if failures <= 40:
                        print("area %d record %d voxel %d: workbook %r, reference %r" % (area, j, v + 1, actual, value))
            extra = [x for x in row[len(expected) + 1:] if x is not None]
            if extra:
                failures += 1
                print("area %d record %d: %d cells past voxel %d" % (area, j, len(extra), len(expected)))
    print("%d values checked, %d failures" % (checked, failures))
    return 1 if failures else 0


def read_area_files(folder, area):
    """The records of an area: (m, correlations, counts, distances) each."""
    prefix = os.path.join(folder, "BA%d" % area)
    sizes = np.fromfile(prefix + "Pixels.dat", dtype="<i4")
    k, sizes = int(sizes[0]), [int(m) for m in sizes[1:]]
    files = {}
    for name, kind in (("PandNZVale", "<f4"), ("Conn", "<i4"), ("EulerDist", "<f4")):
        path = prefix + name + ".dat"
        files[name] = np.fromfile(path, dtype=kind) if os.path.exists(path) else None
    out, offset = [], 0
    for m in sizes[:k]:
        record = [m]
        for name in ("PandNZVale", "Conn", "EulerDist"):
            data = files[name]
            record.append(None if data is None else data[offset:offset + m * m].reshape(m, m))
        out.append(tuple(record))
        offset += m * m
    return out


def structural_lengths(counts, sparsity):
    m = counts.shape[0]
    g = structural_graph(counts, sparsity)
    out = np.full((m, m), 10000.0, dtype=np.float32)
    np.fill_diagonal(out, 0.0)
    for i, j in g.edges():
        out[i, j] = out[j, i] = np.float32(1.0 / float(counts[min(i, j), max(i, j)]))
    return out


def functional_distances(w, sparsity):
    m = w.shape[0]
    upper = np.triu_indices(m, 1)
    values = w[upper]
    listed = values[values > 0]
    k = int(np.float32(m * (m - 1) // 2) * np.float32(sparsity))
    c = listed.size
    cut = np.sort(listed)[c - k] if 0 < k < c else np.float32(0.0)
    out = np.full((m, m), 10000.0, dtype=np.float32)
    np.fill_diagonal(out, 0.0)
    keep = values > cut
    d = np.where(keep, (0.001 / np.abs(values.astype(np.float64))), 10000.0).astype(np.float32)
    out[upper] = d
    out.T[upper] = d
    return out


def windows_rand(seed):
    state = seed & 0xFFFFFFFF
    while True:
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        yield (state >> 16) & 0x7FFF


def local_network(folder, kind, seed):
    area = 1 if kind == "pairs" else 2
    records = read_area_files(folder, area)
    q = max([r[0] for r in records], default=0)
    out = np.zeros((q, q), dtype=np.float32)
    upper = np.triu_indices(q, 1)
    if kind == "pairs":
        sums = [np.zeros((q, q), dtype=np.float32) for _ in range(2)]
        counts = [np.zeros((q, q), dtype=np.int64) for _ in range(2)]
        for m, w, c, _ in records:
            if m == 0:
                continue
            upper_m = np.zeros((m, m), dtype=bool)
            upper_m[np.triu_indices(m, 1)] = True
            for code, (s, n) in ((1, (sums[0], counts[0])), (2, (sums[1], counts[1]))):
                mask = upper_m & (w > 0) & ((c > 0) if code == 1 else (c == 0))
                s[:m, :m][mask] += np.float32(code)
                n[:m, :m][mask] += 1
        x = (sums[0].astype(np.float64) / (counts[0] + 1e-6) + 0.3).astype(np.int64)
        y = (sums[1].astype(np.float64) / (counts[1] + 1e-6) + 0.3).astype(np.int64)
        y[x == 1] = 1
        out[upper] = y[upper]
        out.T[upper] = y[upper]
        return out
    sums = np.zeros((q, q), dtype=np.float32)
    counts = np.zeros((q, q), dtype=np.int64)
    for m, w, c, _ in records:
        if m == 0:
            continue
        values = structural_lengths(c, 0.1) if kind == "structural" else functional_distances(w, 0.1)
        mask = (values > 0) & (values < 10000)
        sums[:m, :m][mask] += values[mask]
        counts[:m, :m][mask] += 1
    averages = np.where(sums == 10000, 0.0, sums.astype(np.float64) / (counts + 1e-9)).astype(np.float32)
    values = averages[upper]
    candidates = values[values > 0]
    budget = int(0.02 * (q * (q - 1) // 2))
    cut = np.sort(candidates)[candidates.size - budget] if 0 < budget < candidates.size else np.float32(0.0)
    if kind == "functional":
        with np.errstate(divide="ignore"):
            drawn = np.where(values > cut, (0.001 / values.astype(np.float64)), 0.0).astype(np.float32)
        out[upper] = drawn
        out.T[upper] = drawn
        return out
    draws = windows_rand(seed)
    kept = 0
    for r in range(q):
        for c in range(r + 1, q):
            if kept >= budget:
                break
            v = averages[r, c]
            if v >= cut and next(draws) / 32767.000001 < 0.175:
                kept += 1
                out[r, c] = out[c, r] = v
    return out


def write_local_network(args):
    seed = option(args, "--seed", 1, int)
    if len(args) != 3 or args[1] not in ("structural", "functional", "pairs"):
        sys.exit(__doc__)
    matrix = local_network(args[0], args[1], seed)
    write_staged(args[2], np.asarray([matrix.shape[0]], dtype="<i4").tobytes() + matrix.astype("<f4").tobytes())


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    command, args = sys.argv[1], sys.argv[2:]
    if command == "make":
        make(args)
    elif command == "check":
        sys.exit(check(args))
    elif command == "check-structural-degree":
        sys.exit(check_structural_degree(args))
    elif command == "local-network":
        write_local_network(args)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
