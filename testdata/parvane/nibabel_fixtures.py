#!/usr/bin/python3
"""Small NIfTI-1 files written by nibabel, and nibabel's view of files written by the layer under test.

    nibabel_fixtures.py make FOLDER
        Writes small uint8, int16, float32 and RGB24 images as .nii, .nii.gz and .hdr/.img pairs
        (names "<type>.nii", "<type>.nii.gz", "<type>.hdr"), with an oblique sform, a different
        qform, a description and one comment extension, filled with seeded random values; then the
        other NIfTI-1 integer and float types (int8, uint16, int32, float64) and big-endian files
        ("<type>_be.nii", "<type>_be.hdr": header and voxels stored most significant byte first).
    nibabel_fixtures.py describe FILE...
        Prints one line per file: name, datatype, dim[0..7], the sum of the stored voxel values
        (for RGB24 the sum of all three channels), then the 12 affine entries (rows x, y, z).

Run with Debian's Python (/usr/bin/python3) so that python3-nibabel is found.
"""
import os
import sys

import nibabel
import numpy as np

RGB = np.dtype([("R", "u1"), ("G", "u1"), ("B", "u1")])
SHAPE = (7, 6, 5, 3)
OTHER_TYPES = ("int8", "uint16", "int32", "float64")
BIG_ENDIAN = ("int16", "int32", "float32", "float64")


def voxels(kind, rng):
    if kind == "uint8":
        return rng.integers(0, 256, SHAPE, dtype=np.uint8)
    if kind == "int16":
        return rng.integers(-32768, 32768, SHAPE, dtype=np.int16)
    if kind == "float32":
        return (rng.standard_normal(SHAPE) * 1000.0).astype(np.float32)
    if kind in OTHER_TYPES:
        info = np.iinfo(kind) if np.dtype(kind).kind in "iu" else None
        if info is None:
            return rng.standard_normal(SHAPE) * 1.0e5
        return rng.integers(info.min, int(info.max) + 1, SHAPE, dtype=kind)
    data = np.zeros(SHAPE[:3], dtype=RGB)
    for channel in "RGB":
        data[channel] = rng.integers(0, 256, SHAPE[:3], dtype=np.uint8)
    return data


def make(folder):
    rng = np.random.default_rng(20240601)
    sform = np.array([[-1.9, 0.2, 0.0, 90.5], [0.1, 2.1, -0.3, -126.25], [0.0, 0.35, 2.4, -72.0], [0, 0, 0, 1]])
    qform = np.array([[-2.0, 0.0, 0.0, 91.0], [0.0, 2.0, 0.0, -125.0], [0.0, 0.0, 2.5, -70.0], [0, 0, 0, 1]])
    for kind in ("uint8", "int16", "float32", "rgb24"):
        data = voxels(kind, rng)
        for suffix, cls in ((".nii", nibabel.Nifti1Image), (".nii.gz", nibabel.Nifti1Image),
                            (".hdr", nibabel.Nifti1Pair)):
            image = cls(data, sform)
            image.set_qform(qform, code=1)
            image.set_sform(sform, code=4)
            header = image.header
            header["descrip"] = b"parvane fixture " + kind.encode()
            header["pixdim"][4] = 2.5
            header.set_xyzt_units("mm", "sec")
            header.extensions.append(nibabel.nifti1.Nifti1Extension(6, b"made by nibabel_fixtures.py"))
            nibabel.save(image, os.path.join(folder, kind + suffix))
    for kind in OTHER_TYPES:
        save(voxels(kind, rng), sform, qform, kind, os.path.join(folder, kind + ".nii"))
    for kind in BIG_ENDIAN:
        data = voxels(kind, rng).astype(np.dtype(kind).newbyteorder(">"))
        for suffix in (".nii", ".hdr"):
            save(data, sform, qform, kind, os.path.join(folder, kind + "_be" + suffix))


def save(data, sform, qform, kind, path):
    """One image of `data` (whose dtype, byte order included, nibabel stores as it is)."""
    cls = nibabel.Nifti1Pair if path.endswith(".hdr") else nibabel.Nifti1Image
    header = cls.header_class(endianness=data.dtype.byteorder if data.dtype.byteorder in "<>" else None)
    header.set_data_dtype(data.dtype)
    image = cls(data, sform, header=header)
    image.set_qform(qform, code=1)
    image.set_sform(sform, code=4)
    image.header["descrip"] = b"parvane fixture " + kind.encode()
    image.header.set_xyzt_units("mm", "sec")
    image.header.extensions.append(nibabel.nifti1.Nifti1Extension(6, b"made by nibabel_fixtures.py"))
    nibabel.save(image, path)


def describe(path):
    image = nibabel.load(path)
    raw = np.asanyarray(image.dataobj.get_unscaled())
    if raw.dtype == RGB:
        total = sum(float(raw[c].astype(np.float64).sum()) for c in "RGB")
    else:
        total = float(raw.astype(np.float64).sum())
    fields = [os.path.basename(path), str(int(image.header["datatype"]))]
    fields += [str(int(v)) for v in image.header["dim"]]
    fields += [repr(total)] + [repr(float(v)) for v in image.affine[:3].ravel()]
    print(" ".join(fields))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        for file in sys.argv[2:]:
            describe(file)
