#!/usr/bin/python3
"""A small study laid out as the Preprocessing batches read it, to try them on (README, "A first study").

    make_first_study.py [--store HOW] STUDY [SUBJECTS] [VOLUMES]

STUDY/Sub01 .. Sub<SUBJECTS> (default 2), each with VOLUMES (default 24) int16 volumes
"swr_001.nii" .. of 61x73x61 voxels on the data root's 3 mm MNI grid (TR 2 s: a baseline, a slow
rhythm, a drift and noise) and the head-motion file "rp_aswr.txt" (six columns a volume). The
tissue segments "c2rwT1.nii" (white matter) and "c3rwT1.nii" (CSF), float32 in 0..1 on the same
grid, are written to STUDY-segments/Sub<nn>, to be copied beside the volumes after detrending
(Detrend leaves them out of the series, naming them, but the README copies them in after it).

HOW stores the same values (np.round of the signal) otherwise: "int16" (the default: as they are),
"int16-scale-per-volume" (int16 with a scale factor of each volume's own, max |v| / 32767, as a
writer that fills int16's range stores them), "int16-one-scale" (one such factor for every volume,
that of the whole study), "int16-intercept" (int16, slope 1 and intercept 1000: each value stored
less 1000) or "float32".

Every study comes from a fixed seed, so a run makes the same files.
"""
import os
import sys

import nibabel as nib
import numpy as np

SHAPE = (61, 73, 61)


def affine():
    a = np.diag([3.0, 3.0, 3.0, 1.0])
    a[:3, 3] = [-90, -126, -72]
    return a


def save(data, path, dtype, slope=None, inter=0.0):
    data = np.asarray(data)
    if slope is None:
        image = nib.Nifti1Image(data.astype(dtype), affine())
    else:
        stored = np.round((data - inter) / slope).astype(dtype)
        image = nib.Nifti1Image(stored, affine())
        image.header.set_slope_inter(slope, inter)
    image.header.set_data_dtype(dtype)
    image.header["pixdim"][4] = 2.0
    nib.save(image, path)


STORES = ("int16", "int16-scale-per-volume", "int16-one-scale", "int16-intercept", "float32")

# The largest |value| a study of the default signal reaches is below this: the common factor of
# "int16-one-scale".
STUDY_PEAK = 1600.0


def save_volume(values, path, store):
    if store == "int16":
        save(values, path, np.int16)
    elif store == "int16-scale-per-volume":
        save(values, path, np.int16, slope=np.float32(np.abs(values).max() / 32767.0))
    elif store == "int16-one-scale":
        save(values, path, np.int16, slope=np.float32(STUDY_PEAK / 32767.0))
    elif store == "int16-intercept":
        save(values, path, np.int16, slope=1.0, inter=1000.0)
    else:
        save(values, path, np.float32)


def main(argv):
    store = "int16"
    if len(argv) > 2 and argv[1] == "--store":
        store = argv[2]
        argv = argv[:1] + argv[3:]
    if len(argv) < 2 or store not in STORES:
        print(__doc__)
        return 2
    study = argv[1]
    subjects = int(argv[2]) if len(argv) > 2 else 2
    volumes = int(argv[3]) if len(argv) > 3 else 24
    rng = np.random.default_rng(56)
    for s in range(1, subjects + 1):
        folder = os.path.join(study, f"Sub{s:02d}")
        segments = os.path.join(study + "-segments", f"Sub{s:02d}")
        os.makedirs(folder)
        os.makedirs(segments)
        base = 1000.0 + 200.0 * rng.random(SHAPE)
        phase = rng.random(SHAPE)
        for t in range(volumes):
            volume = base + 40.0 * np.sin(2 * np.pi * 0.05 * 2.0 * t + phase) + 0.5 * t
            volume += 30.0 * rng.standard_normal(SHAPE)
            save_volume(np.round(volume), os.path.join(folder, f"swr_{t + 1:03d}.nii"), store)
        np.savetxt(os.path.join(folder, "rp_aswr.txt"), rng.normal(0, 0.2, size=(volumes, 6)), fmt="%.8e")
        for name in ("c2rwT1.nii", "c3rwT1.nii"):
            save(rng.random(SHAPE), os.path.join(segments, name), np.float32)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
