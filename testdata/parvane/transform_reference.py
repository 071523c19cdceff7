#!/usr/bin/python3
"""nibabel/scipy references for the NIfTI layer's image operations. Each command writes float64
NIfTI files (or prints a line) that the tests compare with the layer's own results.

    transform_reference.py resample FROM REFERENCE ORDER OUT TIES [CHANNEL]
        nibabel.processing.resample_from_to(FROM, REFERENCE's grid with FROM's volumes, order=ORDER,
        mode="constant", cval=0) of FROM's scaled values in float64, written to OUT. TIES (uint8) marks
        the voxels whose source position lies within 1e-6 of a rounding tie (order 0) or of the grid's
        edge on any axis, where a float rounding may go either way. CHANNEL (0, 1, 2) picks one colour
        channel of an RGB24 FROM.
    transform_reference.py to_output IN OUT
        nibabel.processing.resample_to_output(IN, voxel_sizes=smallest spacing, order=1) of IN's
        scaled values in float64, volume by volume, written to OUT.
    transform_reference.py tal2mni MASK REFERENCE OUT TIES
        Each REFERENCE voxel's MNI point taken to Talairach by the two MNI-to-Talairach matrices (the
        upper one for z > 0), labelled by MASK's nearest voxel (halves rounded up, 0 outside), in
        numpy; written to OUT with MASK's datatype; TIES as for "resample".
    transform_reference.py coreg IMAGE REFERENCE M0 ... M11 OUT
        scipy.ndimage.affine_transform(IMAGE, inverse(IMAGE affine) @ M @ REFERENCE affine, order=1,
        output_shape=REFERENCE's grid) in float64, M the 3 x 4 row-major world-to-world matrix.
    transform_reference.py split_check SERIES FILE...
        Prints "ok N" when FILE number t (from 0) holds SERIES's volume t with SERIES's affine and
        datatype; otherwise a line naming the first difference.
    transform_reference.py convert_check IN OUT
        Prints "ok" when OUT is float32, unscaled, and equals IN's scaled values (to float32 precision).
    transform_reference.py store IN OUT DTYPE SLOPE INTER
        Writes IN's scaled values to OUT as DTYPE (int16, uint8 or float32) with scl_slope SLOPE and
        scl_inter INTER: stored = (value - INTER) / SLOPE, rounded for an integer type and clipped to
        its range; SLOPE 0 writes the values unscaled. OUT ending .hdr is a pair, .nii.gz compressed.
    transform_reference.py values_check OURS WANT [TIES]
        Compares nibabel's reading of OURS (scaled values) with WANT's on the voxels not marked in
        TIES, within half of OURS's storage step (its slope, for an integer type) and 1e-4 relative.
        Prints "checked N differ K nonzero Z" (Z: the checked voxels WANT has not 0) and the first voxel
        that differs; "header ..." instead when a float OURS carries a scale.
    transform_reference.py one_voxel SHAPE_X SHAPE_Y SHAPE_Z I J K LABEL AFFINE12 OUT
        Writes a uint8 image of one non-zero voxel, the affine given row-major (3 x 4), as sform and qform.

Run with Debian's Python (/usr/bin/python3) so that python3-nibabel and python3-scipy are found.
"""
import gzip
import os
import sys

import nibabel
import nibabel.processing
import numpy as np
import scipy.ndimage

UPPER = np.array([[0.99, 0, 0, 0], [0, 0.9688, 0.046, 0], [0, -0.0485, 0.9189, 0]], dtype=np.float32).astype(np.float64)
LOWER = np.array([[0.99, 0, 0, 0], [0, 0.9688, 0.042, 0], [0, -0.0485, 0.839, 0]], dtype=np.float32).astype(np.float64)


def scaled(img, channel=None):
    if channel is not None:
        raw = np.asanyarray(img.dataobj)
        return raw[list(raw.dtype.names)[channel]].astype(np.float64)
    return np.asanyarray(img.dataobj).astype(np.float64)


def save(data, affine, path, dtype=np.float64):
    out = nibabel.Nifti1Image(np.asarray(data).astype(dtype), affine)
    out.set_qform(affine, 1)
    out.set_sform(affine, 1)
    nibabel.save(out, path)


def grid(img):
    return np.indices(img.shape[:3]).reshape(3, -1).astype(np.float64)


def near_tie(coords, shape, order):
    ties = np.zeros(coords.shape[1], dtype=bool)
    for axis in range(3):
        c = coords[axis]
        ties |= np.abs(c) < 1e-6
        ties |= np.abs(c - (shape[axis] - 1)) < 1e-6
        if order == 0:
            ties |= np.abs(c - np.floor(c) - 0.5) < 1e-6
    return ties


def resample(source_path, reference_path, order, out_path, ties_path, channel=None):
    source = nibabel.load(source_path)
    reference = nibabel.load(reference_path)
    data = scaled(source, channel)
    floating = nibabel.Nifti1Image(data, source.affine)
    to_shape = reference.shape[:3] + data.shape[3:]
    result = nibabel.processing.resample_from_to(floating, (to_shape, reference.affine), order=order,
                                                 mode="constant", cval=0.0)
    save(result.get_fdata(), reference.affine, out_path)
    m = np.linalg.inv(source.affine) @ reference.affine
    coords = m[:3, :3] @ grid(reference) + m[:3, 3:4]
    ties = near_tie(coords, source.shape, order).reshape(reference.shape[:3])
    save(ties, reference.affine, ties_path, np.uint8)


def to_output(in_path, out_path):
    img = nibabel.load(in_path)
    data = scaled(img)
    step = float(min(img.header.get_zooms()[:3]))
    volumes = data.reshape(data.shape[:3] + (-1,))
    results = []
    for t in range(volumes.shape[3]):
        one = nibabel.Nifti1Image(volumes[..., t], img.affine)
        r = nibabel.processing.resample_to_output(one, voxel_sizes=step, order=1)
        results.append(r.get_fdata())
        affine = r.affine
    stacked = np.stack(results, axis=3) if len(results) > 1 else results[0]
    save(stacked, affine, out_path)


def tal2mni(mask_path, reference_path, out_path, ties_path):
    mask = nibabel.load(mask_path)
    reference = nibabel.load(reference_path)
    vox = grid(reference)
    mni = reference.affine[:3, :3] @ vox + reference.affine[:3, 3:4]
    upper = mni[2] > 0
    tal = np.where(upper, UPPER[:, :3] @ mni + UPPER[:, 3:4], LOWER[:, :3] @ mni + LOWER[:, 3:4])
    inv = np.linalg.inv(mask.affine)
    c = inv[:3, :3] @ tal + inv[:3, 3:4]
    labels = np.asanyarray(mask.dataobj)
    inside = np.all((c >= 0) & (c <= (np.array(mask.shape[:3]) - 1)[:, None]), axis=0)
    index = np.floor(c + 0.5).astype(np.int64)
    out = np.zeros(vox.shape[1], dtype=labels.dtype)
    out[inside] = labels[index[0, inside], index[1, inside], index[2, inside]]
    save(out.reshape(reference.shape[:3]), reference.affine, out_path, labels.dtype)
    save(near_tie(c, mask.shape, 0).reshape(reference.shape[:3]), reference.affine, ties_path, np.uint8)


def coreg(image_path, reference_path, values, out_path):
    image = nibabel.load(image_path)
    reference = nibabel.load(reference_path)
    world = np.vstack([np.array(values, dtype=np.float32).astype(np.float64).reshape(3, 4), [0, 0, 0, 1]])
    m = np.linalg.inv(image.affine) @ world @ reference.affine
    data = scaled(image)
    out = scipy.ndimage.affine_transform(data, m[:3, :3], m[:3, 3], output_shape=reference.shape[:3], order=1,
                                         mode="constant", cval=0.0)
    save(out, reference.affine, out_path)


def split_check(series_path, files):
    series = nibabel.load(series_path)
    data = np.asanyarray(series.dataobj)
    data = data.reshape(data.shape[:3] + (-1,))
    if data.shape[3] != len(files):
        print("volumes %d files %d" % (data.shape[3], len(files)))
        return
    for t, name in enumerate(files):
        one = nibabel.load(name)
        if one.shape != data.shape[:3]:
            print("shape of %s: %s" % (name, one.shape))
            return
        if one.get_data_dtype() != series.get_data_dtype():
            print("datatype of %s: %s" % (name, one.get_data_dtype()))
            return
        if not np.array_equal(np.asanyarray(one.dataobj), data[..., t]):
            print("voxels of %s differ" % name)
            return
        if not np.allclose(one.affine, series.affine, atol=1e-5):
            print("affine of %s differs" % name)
            return
    print("ok %d" % len(files))


def convert_check(in_path, out_path):
    source = nibabel.load(in_path)
    out = nibabel.load(out_path)
    if out.get_data_dtype() != np.float32:
        print("datatype %s" % out.get_data_dtype())
    elif out.header.get_slope_inter() not in ((None, None), (1.0, 0.0)):
        print("scaled %s" % (out.header.get_slope_inter(),))
    elif not np.array_equal(np.asanyarray(out.dataobj), np.asanyarray(source.dataobj).astype(np.float64).astype(np.float32)):
        print("values differ")
    else:
        print("ok")


def store(in_path, out_path, dtype, slope, inter):
    source = nibabel.load(in_path)
    values = scaled(source)
    dtype = np.dtype(dtype)
    stored = values if slope == 0 else (values - inter) / slope
    if np.issubdtype(dtype, np.integer):
        limits = np.iinfo(dtype)
        stored = np.clip(np.round(stored), limits.min, limits.max)
    out = nibabel.Nifti1Image(stored.astype(dtype), source.affine)
    out.set_qform(source.affine, 1)
    out.set_sform(source.affine, 1)
    out.header.set_data_dtype(dtype)
    if out_path.endswith(".hdr"):
        out = nibabel.Nifti1Pair(out.dataobj, out.affine, out.header)
    header_path = out_path[:-3] if out_path.endswith(".gz") else out_path
    nibabel.save(out, header_path)
    # nibabel chooses the scaling of what it saves itself: the one asked for is put in the header's
    # scl_slope and scl_inter (bytes 112 to 119, in the header's byte order) afterwards.
    if slope != 0:
        order = out.header.endianness
        with open(header_path, "r+b") as stream:
            stream.seek(112)
            stream.write(np.array([slope, inter], dtype=order + "f4").tobytes())
    if header_path != out_path:
        with open(header_path, "rb") as plain, gzip.open(out_path, "wb") as packed:
            packed.write(plain.read())
        os.remove(header_path)


def values_check(ours_path, want_path, ties_path=None):
    ours = nibabel.load(ours_path)
    want = nibabel.load(want_path).get_fdata()
    got = ours.get_fdata()
    # nibabel keeps a loaded image's scaling on its voxel proxy (1 and 0 for an unscaled image).
    slope, inter = float(ours.dataobj.slope), float(ours.dataobj.inter)
    floating = np.issubdtype(ours.get_data_dtype(), np.floating)
    if floating and (slope != 1.0 or inter != 0.0):
        print("header of a float result is scaled: %s %s" % (slope, inter))
        return
    if got.shape != want.shape:
        print("shape %s, reference %s" % (got.shape, want.shape))
        return
    step = 0.0 if floating else abs(slope)
    keep = np.ones(got.shape, dtype=bool)
    if ties_path is not None:
        ties = np.asanyarray(nibabel.load(ties_path).dataobj) != 0
        keep = np.broadcast_to(ties.reshape(ties.shape + (1,) * (got.ndim - ties.ndim)), got.shape) == 0
    allowed = 0.5 * step * (1 + 1e-6) + 1e-4 * np.maximum(1.0, np.abs(want))
    wrong = keep & ~(np.abs(got - want) <= allowed)
    first = ""
    if wrong.any():
        at = tuple(int(i) for i in np.argwhere(wrong)[0])
        first = " first %s got %r reference %r" % (at, float(got[at]), float(want[at]))
    nonzero = int((keep & (want != 0)).sum())
    print("checked %d differ %d nonzero %d%s" % (int(keep.sum()), int(wrong.sum()), nonzero, first))


def one_voxel(shape, index, label, values, out_path):
    data = np.zeros(shape, dtype=np.uint8)
    data[tuple(index)] = label
    affine = np.vstack([np.array(values, dtype=np.float64).reshape(3, 4), [0, 0, 0, 1]])
    save(data, affine, out_path, np.uint8)


def main(argv):
    command = argv[1]
    if command == "resample":
        resample(argv[2], argv[3], int(argv[4]), argv[5], argv[6], int(argv[7]) if len(argv) > 7 else None)
    elif command == "to_output":
        to_output(argv[2], argv[3])
    elif command == "tal2mni":
        tal2mni(argv[2], argv[3], argv[4], argv[5])
    elif command == "coreg":
        coreg(argv[2], argv[3], [float(v) for v in argv[4:16]], argv[16])
    elif command == "split_check":
        split_check(argv[2], argv[3:])
    elif command == "convert_check":
        convert_check(argv[2], argv[3])
    elif command == "store":
        store(argv[2], argv[3], argv[4], float(argv[5]), float(argv[6]))
    elif command == "values_check":
        values_check(argv[2], argv[3], argv[4] if len(argv) > 4 else None)
    elif command == "one_voxel":
        one_voxel([int(v) for v in argv[2:5]], [int(v) for v in argv[5:8]], int(argv[8]),
                  [float(v) for v in argv[9:21]], argv[21])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
