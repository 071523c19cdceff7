#!/usr/bin/python3
"""Checks a halved DICOM file against its source with pydicom and numpy; run by the harnoch tests.

    /usr/bin/python3 testdata/dicom/check_transfer.py SOURCE HALVED

Prints one line per check, "ok NAME" or "FAIL NAME: detail". The halved file must hold the source's
stored values as 2 x 2 block means (numpy, rounded with rint; an odd last row or column averages what
it has), half the rows and columns (rounded up), twice the Pixel Spacing, the same Study and Series
Instance UIDs, a new SOP Instance UID (also in the meta header) and explicit little endian.
"""
import sys

import numpy as np
import pydicom


def block_means(a):
    rows, cols = a.shape
    out = np.zeros(((rows + 1) // 2, (cols + 1) // 2))
    for r in range(out.shape[0]):
        for c in range(out.shape[1]):
            out[r, c] = a[2 * r:2 * r + 2, 2 * c:2 * c + 2].astype(np.float64).mean()
    return np.rint(out).astype(np.int64)


def main():
    src = pydicom.dcmread(sys.argv[1])
    out = pydicom.dcmread(sys.argv[2])
    checks = []
    expected = block_means(src.pixel_array)
    checks.append(("size", (out.Rows, out.Columns) == expected.shape, f"{out.Rows} x {out.Columns}"))
    same = out.pixel_array.shape == expected.shape and np.array_equal(out.pixel_array.astype(np.int64), expected)
    checks.append(("pixels", same, "differ from numpy's 2 x 2 means"))
    spacing = [float(v) for v in out.PixelSpacing]
    wanted = [2 * float(v) for v in src.PixelSpacing]
    checks.append(("spacing", np.allclose(spacing, wanted, rtol=1e-9), f"{spacing} != {wanted}"))
    checks.append(("study", out.StudyInstanceUID == src.StudyInstanceUID, "study uid changed"))
    checks.append(("series", out.SeriesInstanceUID == src.SeriesInstanceUID, "series uid changed"))
    checks.append(("sop", out.SOPInstanceUID != src.SOPInstanceUID, "sop uid kept"))
    checks.append(("meta", out.file_meta.MediaStorageSOPInstanceUID == out.SOPInstanceUID, "meta uid differs"))
    checks.append(("syntax", out.file_meta.TransferSyntaxUID == "1.2.840.10008.1.2.1",
                   str(out.file_meta.TransferSyntaxUID)))
    for name, ok, detail in checks:
        print(f"ok {name}" if ok else f"FAIL {name}: {detail}")


if __name__ == "__main__":
    main()
