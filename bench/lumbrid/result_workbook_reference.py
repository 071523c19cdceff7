#!/usr/bin/python3
"""Peer of lumbrid_result_workbook_bench: the same result workbook (sheet "Regions": a heading row, then
100 subjects x 116 float32 region values) written once with openpyxl's write_only workbook. Prints the
lines of bench_report.py; check: the sum of the values written.

    result_workbook_reference.py REPEATS
"""
import os
import shutil
import sys
import tempfile

import numpy as np
import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import bench_report  # noqa: E402

SUBJECTS, REGIONS = 100, 116


def main():
    repeats = int(sys.argv[1])
    values = (np.arange(SUBJECTS * REGIONS, dtype=np.float32) + np.float32(0.25)).reshape(SUBJECTS, REGIONS)
    rows = values.astype(np.float64).tolist()
    folder = tempfile.mkdtemp(prefix="result-workbook-reference-")
    path = os.path.join(folder, "GrayMatterVolumeAAL.xlsx")

    def work():
        book = openpyxl.Workbook(write_only=True)
        sheet = book.create_sheet("Regions")
        sheet.append(["Subject"] + [f"Region {k}" for k in range(1, REGIONS + 1)])
        for s in range(SUBJECTS):
            sheet.append([f"Sub{s + 1}"] + rows[s])
        book.save(path)

    bench_report.time_repeats(repeats, work)
    shutil.rmtree(folder)
    bench_report.report(threads=1, check=float(values.astype(np.float64).sum()),
                        says="result workbook, 100 x 116 float32 values as numbers, openpyxl write_only")


if __name__ == "__main__":
    main()
