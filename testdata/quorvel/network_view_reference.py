#!/usr/bin/env python3
"""References of the whole-network view tests, computed at test time on what the test wrote.

  network_view_reference.py centres BOOK.xlsx SHEET
      prints "region x y z" for every row of the sheet, as openpyxl reads it (row 1 is the heading)
  network_view_reference.py relay TABLE.f32 M FLAG OUT.f32
      reads the activation display's M x M float32 table (row-major, little-endian) and writes the
      one (M - 2) x (M - 2) slice the network views draw: column 0 the activation (column M - 2 of
      the row), column k the weight to region k + 1 (column k of the row), negated for flag 1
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


if __name__ == "__main__":
    if sys.argv[1] == "centres":
        centres(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "relay":
        relay(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    else:
        sys.exit("unknown mode " + sys.argv[1])
