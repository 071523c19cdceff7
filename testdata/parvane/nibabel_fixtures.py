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
    nibabel_fixtures.py nifti2 FILE
        Writes a small float32 image as NIfTI-2 (nibabel's Nifti2Image).
    nibabel_fixtures.py spm99 FILE.hdr ENDIAN
        Writes an int16 ANALYZE 7.5 pair with SPM's scale factor (nibabel's Spm99AnalyzeImage, which
        picks the factor for the float values it is given), ENDIAN "<" or ">".
    nibabel_fixtures.py scaled FILE
        Prints the slope and intercept nibabel applies to FILE ("none none" when unscaled), the sum
        of the scaled voxel values and the scaled values of the first and the last voxel ("none"
        for the three when FILE has no voxel file).
    nibabel_fixtures.py pictures FOLDER
        Writes "rgba32.nii" (RGBA32: red rising along x, green along y, blue falling along z,
        random alpha) and "complex64.nii" (complex64: magnitude in concentric rings around the
        centre of each slice, random phase), 64 x 48 x 16, for looking at in the viewer.

Run with Debian's Python (/usr/bin/python3) so that python3-nibabel is found.
"""
import os
import sys

import nibabel
import numpy as np

RGB = np.dtype([("R", "u1"), ("G", "u1"), ("B", "u1")])
RGBA = np.dtype([("R", "u1"), ("G", "u1"), ("B", "u1"), ("A", "u1")])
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


def nifti2(path):
    data = (np.random.default_rng(7).standard_normal((7, 6, 5)) * 100.0).astype(np.float32)
    nibabel.save(nibabel.Nifti2Image(data, np.diag([2.0, 2.0, 2.0, 1.0])), path)


def spm99(path, endian):
    rng = np.random.default_rng(99)
    data = (rng.standard_normal((9, 8, 7)) * 3.7).astype(np.float32)
    header = nibabel.Spm99AnalyzeHeader(endianness=endian)
    image = nibabel.Spm99AnalyzeImage(data, np.diag([2.0, 2.0, 2.0, 1.0]), header=header)
    image.set_data_dtype(np.int16)
    nibabel.save(image, path)


def scaled(path):
    image = nibabel.load(path)
    slope, inter = image.dataobj.slope, image.dataobj.inter
    unscaled = slope == 1.0 and inter == 0.0
    fields = ["none", "none"] if unscaled else [repr(float(slope)), repr(float(inter))]
    try:
        values = np.asanyarray(image.dataobj, dtype=np.float64).ravel(order="F")
        fields += [repr(float(values.sum())), repr(float(values[0])), repr(float(values[-1]))]
    except FileNotFoundError:
        fields += ["none"] * 3
    print(" ".join(fields))


def pictures(folder):
    rng = np.random.default_rng(64)
    nx, ny, nz = 64, 48, 16
    x, y, z = np.meshgrid(np.arange(nx), np.arange(ny), np.arange(nz), indexing="ij")
    rgba = np.zeros((nx, ny, nz), dtype=RGBA)
    rgba["R"] = x * 255 // (nx - 1)
    rgba["G"] = y * 255 // (ny - 1)
    rgba["B"] = 255 - z * 255 // (nz - 1)
    rgba["A"] = rng.integers(0, 256, (nx, ny, nz), dtype=np.uint8)
    affine = np.diag([2.0, 2.0, 2.0, 1.0])
    affine[:3, 3] = [-nx, -ny, -nz]  # world (0, 0, 0) in the middle of the grid
    nibabel.save(nibabel.Nifti1Image(rgba, affine), os.path.join(folder, "rgba32.nii"))
    radius = np.hypot(x - nx / 2.0, y - ny / 2.0)
    magnitude = (1.0 + np.cos(radius * 0.5)) * (1.0 + z / nz)
    phase = rng.uniform(-np.pi, np.pi, (nx, ny, nz))
    waves = (magnitude * np.exp(1j * phase)).astype(np.complex64)
    nibabel.save(nibabel.Nifti1Image(waves, affine), os.path.join(folder, "complex64.nii"))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "make":
        make(sys.argv[2])
    elif command == "nifti2":
        nifti2(sys.argv[2])
    elif command == "spm99":
        spm99(sys.argv[2], sys.argv[3])
    elif command == "scaled":
        scaled(sys.argv[2])
    elif command == "pictures":
        pictures(sys.argv[2])
    else:
        for file in sys.argv[2:]:
            describe(file)
