#!/usr/bin/env python3
"""References of the whole-network view tests, computed at test time on what the test wrote.

  network_view_reference.py centres BOOK.xlsx SHEET
      prints "region x y z" for every row of the sheet, as openpyxl reads it (row 1 is the heading)
  network_view_reference.py relay TABLE.f32 M FLAG OUT.f32
      reads the activation display's M x M float32 table (row-major, little-endian) and writes the
      one (M - 2) x (M - 2) slice the network views draw: column 0 the activation (column M - 2 of
      the row), column k the weight to region k + 1 (column k of the row), negated for flag 1
  network_view_reference.py zoom BOOK.xlsx SHEET SLICE.f32 N
      lays out the regions of the N x N float32 slice whose node value (column 0) is above 0 from
      the sheet's centres, as the zoomed network view describes it; prints "size W H", then
      "region x y z" for each laid-out region in ascending number
"""
import sys

import numpy as np


def centres(path, sheet):
    import openpyxl

    rows = openpyxl.load_workbook(path, read_only=True)[sheet].iter_rows(min_row=2, values_only=True)
    for row in rows:
        if row[0] is None:
            break
        print(int(row[0]), int(row[1]), int(row[2]), int(row[3]))


def relay(table_path, m, flag, out_path):
    table = np.fromfile(table_path, dtype="<f4").reshape(m, m)
    n = m - 2
    slice_ = table[:n, :n].copy()
    if flag == 1:
        slice_ = -slice_
    slice_[:, 0] = table[:n, m - 2]
    slice_.astype("<f4").tofile(out_path)


def sheet_centres(path, sheet):
    import openpyxl

    centres = {}
    rows = openpyxl.load_workbook(path, read_only=True)[sheet].iter_rows(min_row=2, values_only=True)
    for row in rows:
        if row[0] is None:
            break
        centres[int(row[0])] = [int(row[1]), int(row[2]), int(row[3])]
    return centres


def zoom(path, sheet, slice_path, n):
    pos = sheet_centres(path, sheet)
    m = np.fromfile(slice_path, dtype="<f4").reshape(n, n)
    chosen = [r for r in range(1, n + 1) if m[r - 1, 0] > 0]
    count = len(chosen)
    small, large = (10, 20) if count >= 36 else (20, 50) if count >= 21 else (30, 80)
    order = list(chosen)
    size = {}
    for axis, first in ((0, 20), (1, 20), (2, 30)):
        # The exchange sort as described (i < j, swap when j's key is below i's): not stable.
        for i in range(count):
            for j in range(i + 1, count):
                if pos[order[j]][axis] < pos[order[i]][axis]:
                    order[i], order[j] = order[j], order[i]
        pos[order[0]][axis] = first
        for p, q in zip(order, order[1:]):
            step = 0 if axis == 2 else (large if m[p - 1, q - 1] > 0 else small)
            pos[q][axis] = pos[p][axis] + step
        size[axis] = pos[order[-1]][axis]
    print("size", size[0] + 30, size[1] + 20)
    for r in chosen:
        print(r, *pos[r])


if __name__ == "__main__":
    if sys.argv[1] == "centres":
        centres(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "zoom":
        zoom(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
    elif sys.argv[1] == "relay":
        relay(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    else:
        sys.exit("unknown mode " + sys.argv[1])
