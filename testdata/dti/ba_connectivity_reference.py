#!/usr/bin/python3
"""Reference values for the Brodmann-area fibre connectivity file and its analysis.

  ba_connectivity_reference.py write FILE RECORDS SEED
      writes RECORDS random 84 x 84 fibre-count matrices (symmetric, diagonal 0, many pairs without
      fibres, ties among the counts) as little-endian int32 records back to back.
  ba_connectivity_reference.py distances FILE
      reads record 0 of FILE and prints, on one line, the number of white cells of the matrix
      picture (pairs with an edge, both ways, and the diagonal), then the 84 shortest-path lengths
      from region 1 (10000 where no path joins the pair), each with repr precision.
  ba_connectivity_reference.py workbook XLSX
      prints the cells of row 2 of sheet "Regions" (the name, then the 84 values) as openpyxl reads them.
  ba_connectivity_reference.py tube HEADER LABELS FOLDER
      writes FOLDER/fa.dat and FOLDER/dirs.dat (little-endian float32, x fastest; the directions as
      three volumes x, y, z) on the grid of the NIfTI header HEADER: one straight tube along x, FA
      0.6, through the middle of the brain from two voxels before the first labelled voxel of its
      line in LABELS to two after the last. Every tube voxel seeds the whole tube, so the pair of
      the first and the last region of the line gets one fibre per tube voxel. Prints
      "first_region last_region tube_voxels".

The analysed network keeps the strongest tenth of the region pairs (a proportional threshold):
k = floor(0.1 * 84 * 83 / 2) pairs; pairs without fibres are never edges; every pair whose count is
at least the k-th largest positive count is kept (ties at the cut included); an edge is 1 / count
long. Shortest paths are scipy's Dijkstra on that undirected graph.
"""
import sys

import numpy as np

N = 84
NO_EDGE = 10000.0
SPARSITY = 0.1


def write(path, records, seed):
    rng = np.random.default_rng(seed)
    out = []
    for _ in range(records):
        counts = rng.integers(0, 40, size=(N, N))
        counts[rng.random((N, N)) < 0.6] = 0
        counts = np.triu(counts, 1)
        out.append(counts + counts.T)
    np.asarray(out, dtype="<i4").tofile(path)


def analyse(path):
    from scipy.sparse.csgraph import shortest_path

    counts = np.fromfile(path, dtype="<i4", count=N * N).reshape(N, N)
    upper = counts[np.triu_indices(N, 1)]
    positive = np.sort(upper[upper > 0])[::-1]
    budget = int(np.floor(SPARSITY * N * (N - 1) / 2))
    cut = positive[budget - 1] if budget < len(positive) else 1
    kept = np.triu((counts > 0) & (counts >= cut), 1)
    kept = kept | kept.T
    lengths = np.where(kept, 1.0 / np.where(kept, counts, 1).astype(np.float32), 0.0)
    # csgraph reads 0 as "no edge", which is what a pair without an edge is here.
    distances = shortest_path(lengths, method="D", directed=False)[0]
    distances[np.isinf(distances)] = NO_EDGE
    white = int(kept.sum()) + N
    print(white, " ".join(repr(float(d)) for d in distances))


def workbook(path):
    import openpyxl

    sheet = openpyxl.load_workbook(path, read_only=True)["Regions"]
    row = next(sheet.iter_rows(min_row=2, max_row=2, values_only=True))
    print(" ".join(str(v) for v in row))


def tube(header_path, labels_path, folder):
    import nibabel as nib

    with open(header_path, "rb") as f:
        shape = tuple(int(d) for d in nib.Nifti1Header.from_fileobj(f).get_data_shape()[:3])
    labels = np.asanyarray(nib.load(labels_path).dataobj)
    assert labels.shape[:3] == shape, (labels.shape, shape)
    nx, ny, nz = shape
    for y, z in sorted(((y, z) for y in range(ny) for z in range(nz)),
                       key=lambda p: (p[0] - ny // 2) ** 2 + (p[1] - nz // 2) ** 2):
        line = labels[:, y, z]
        inside = np.flatnonzero((line >= 1) & (line <= N))
        if len(inside) and line[inside[0]] != line[inside[-1]]:
            break
    x0, x1 = max(inside[0] - 2, 0), min(inside[-1] + 2, nx - 1)
    fa = np.zeros(shape, np.float32)
    fa[x0:x1 + 1, y, z] = 0.6
    directions = np.zeros((3,) + shape, np.float32)
    directions[0][x0:x1 + 1, y, z] = 1.0
    fa.ravel(order="F").astype("<f4").tofile(folder + "/fa.dat")
    np.concatenate([d.ravel(order="F") for d in directions]).astype("<f4").tofile(folder + "/dirs.dat")
    print(int(line[inside[0]]), int(line[inside[-1]]), x1 - x0 + 1)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif sys.argv[1] == "distances":
        analyse(sys.argv[2])
    elif sys.argv[1] == "workbook":
        workbook(sys.argv[2])
    elif sys.argv[1] == "tube":
        tube(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit("unknown action " + sys.argv[1])
