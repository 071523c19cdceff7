#!/usr/bin/python3
"""dicom_filter_pydicom.py COPIES SIZE DATA [REPEATS]: the peer of the row "DICOM filter tool", on the
copies dicom_filter_bench made (DATA/dicom-copies/CT_*.dcm): each read with pydicom, its stored values
filtered with scipy.ndimage.uniform_filter (size 2 SIZE + 1, mode "nearest", float64) and np.rint,
put back with a new SOP Instance UID and saved with save_as into "Filtered-peer"."""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
import numpy as np  # noqa: E402
import pydicom  # noqa: E402
from pydicom.uid import ExplicitVRLittleEndian, generate_uid  # noqa: E402
from scipy.ndimage import uniform_filter  # noqa: E402
from bench_report import report, time_repeats  # noqa: E402

copies, size, data = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
repeats = int(sys.argv[4]) if len(sys.argv) > 4 else 5
folder = os.path.join(data, "dicom-copies")
files = [os.path.join(folder, "CT_%04d.dcm" % i) for i in range(copies)]
out = os.path.join(folder, "Filtered-peer")
os.makedirs(out, exist_ok=True)


def work():
    for path in files:
        ds = pydicom.dcmread(path)
        values = ds.pixel_array
        filtered = np.rint(uniform_filter(values.astype(np.float64), size=2 * size + 1, mode="nearest"))
        ds.PixelData = filtered.astype(values.dtype).tobytes()
        uid = generate_uid()
        ds.SOPInstanceUID = uid
        ds.file_meta.MediaStorageSOPInstanceUID = uid
        ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds.save_as(os.path.join(out, os.path.basename(path)))


time_repeats(repeats, work)
check = pydicom.dcmread(os.path.join(out, "CT_0000.dcm")).pixel_array.astype(np.float64).sum()
report(threads=1, check=check,
       says="pydicom read, scipy uniform_filter float64 + rint, new UID, save_as, %d copies; check = sum of the "
            "first copy's filtered values" % copies)
