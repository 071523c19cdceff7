#!/usr/bin/python3
"""Checks a filtered, sampled or mirrored DICOM file against its source with pydicom, numpy and scipy;
run by the harnoch and network dialog tests.

    /usr/bin/python3 testdata/dicom/check_conversions.py filter SIZE|sample STEP|mirror SOURCE OUTPUT
                     [--pixels-from FILE]

Prints one line per check, "ok NAME" or "FAIL NAME: detail". The output's stored values must be
  filter: scipy.ndimage.uniform_filter(size=2 SIZE + 1, mode="nearest") of the source's stored values in
          float64, rounded with np.rint (SIZE 0: the values themselves);
  sample: values[::STEP, ::STEP], with Rows, Columns and Pixel Spacing (times STEP) to match;
  mirror: np.fliplr(values).
Every other element of the source's data set must be in the output with the same value, and the
output must hold no element the source lacks, but for the SOP Instance UID (new, and the meta
header's too), the pixel data, the smallest and largest pixel values (dropped) and the geometry the
tool changes. The output is explicit little endian. --pixels-from takes the source's values from
another file holding the same image (a compressed source pydicom's handlers here cannot decode).
"""
import sys

import numpy as np
import pydicom
from pydicom.tag import Tag

EXPLICIT_LITTLE = "1.2.840.10008.1.2.1"
CHANGED = {Tag(0x0008, 0x0018), Tag(0x7FE0, 0x0010), Tag(0x0028, 0x0106), Tag(0x0028, 0x0107)}
GEOMETRY = {Tag(0x0028, 0x0010), Tag(0x0028, 0x0011), Tag(0x0028, 0x0030)}


def expected_values(tool, amount, values):
    if tool == "filter":
        if amount == 0:
            return values.astype(np.int64)
        # Imported here: scipy takes a third of a run's time, and only the filter needs it.
        from scipy.ndimage import uniform_filter

        return np.rint(uniform_filter(values.astype(np.float64), size=2 * amount + 1, mode="nearest")).astype(np.int64)
    if tool == "sample":
        return values[::amount, ::amount].astype(np.int64)
    return np.fliplr(values).astype(np.int64)


def main():
    args = sys.argv[1:]
    pixels_from = None
    if "--pixels-from" in args:
        k = args.index("--pixels-from")
        pixels_from = args[k + 1]
        del args[k:k + 2]
    tool = args.pop(0)
    amount = int(args.pop(0)) if tool in ("filter", "sample") else 0
    source_path, output_path = args
    src = pydicom.dcmread(source_path)
    out = pydicom.dcmread(output_path)
    values = pydicom.dcmread(pixels_from).pixel_array if pixels_from else src.pixel_array
    expected = expected_values(tool, amount, values)
    checks = []
    got = out.pixel_array.astype(np.int64)
    checks.append(("size", (out.Rows, out.Columns) == expected.shape, f"{out.Rows} x {out.Columns} != {expected.shape}"))
    checks.append(("pixels", got.shape == expected.shape and np.array_equal(got, expected),
                   f"{int((got != expected).sum()) if got.shape == expected.shape else 'shape'} values differ"))
    if "PixelSpacing" in src:
        factor = amount if tool == "sample" else 1
        spacing = [float(v) for v in out.PixelSpacing]
        wanted = [factor * float(v) for v in src.PixelSpacing]
        checks.append(("spacing", np.allclose(spacing, wanted, rtol=1e-9), f"{spacing} != {wanted}"))
    skip = CHANGED | GEOMETRY
    differing = []
    for element in src:
        if element.tag in skip:
            continue
        if element.tag not in out:
            differing.append(f"{element.tag} missing")
        elif out[element.tag].value != element.value:
            differing.append(f"{element.tag} {element.keyword} changed")
    for element in out:
        if element.tag not in skip and element.tag not in src:
            differing.append(f"{element.tag} {element.keyword} added")
    checks.append(("elements", not differing, "; ".join(differing[:6])))
    checks.append(("sop", out.SOPInstanceUID != src.SOPInstanceUID, "sop uid kept"))
    checks.append(("meta", out.file_meta.MediaStorageSOPInstanceUID == out.SOPInstanceUID, "meta uid differs"))
    checks.append(("syntax", out.file_meta.TransferSyntaxUID == EXPLICIT_LITTLE, str(out.file_meta.TransferSyntaxUID)))
    for name, ok, detail in checks:
        print(f"ok {name}" if ok else f"FAIL {name}: {detail}")


if __name__ == "__main__":
    main()
