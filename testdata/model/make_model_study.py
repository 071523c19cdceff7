#!/usr/bin/python3
"""A small study for the model's two jobs (causal connectivity, regression coefficients).

    /usr/bin/python3 testdata/model/make_model_study.py study ROOT STUDY SUBJECTS VOLUMES
    /usr/bin/python3 testdata/model/make_model_study.py series ROOT PATH VOLUMES DTYPE SEED

study writes STUDY/Sub1 .. STUDY/Sub<SUBJECTS>, each with the data root's atlas labels on the
normalised grid (ROOT/ZQV/NormTemplate/WBA.nii and WAAL.nii, copied as WBA.nii and WAAL.nii) and a
4D series W4D.nii of VOLUMES float32 volumes on that grid. series writes one such series to PATH as
float32 or int16 (DTYPE), with the signals of subject SEED.

Every labelled voxel carries its Brodmann region's signal: a slow sine whose frequency and phase
depend on the region and the subject, a region driven one volume late by the region two numbers
below it (so the causal matrices have directed links), and seeded Gaussian noise.
"""
import os
import shutil
import sys

import nibabel as nib
import numpy as np


def templates(root):
    folder = os.path.join(root, "ZQV", "NormTemplate")
    return os.path.join(folder, "WBA.nii"), os.path.join(folder, "WAAL.nii")


def series(root, volumes, dtype, subject):
    ba_path, _ = templates(root)
    labels_image = nib.load(ba_path)
    labels = np.asarray(labels_image.dataobj).astype(np.int32)
    rng = np.random.default_rng(1000 + subject)
    t = np.arange(volumes + 1)
    signals = np.zeros((85, volumes + 1))
    for region in range(1, 85):
        frequency = 0.05 * (1 + (region + subject) % 9)
        phase = 0.37 * region + 1.3 * subject
        signals[region] = np.sin(frequency * t + phase)
    for region in range(3, 85):
        signals[region, 1:] += 0.6 * signals[region - 2, :-1]
    signals = signals[:, 1:]
    data = signals[labels] + 0.05 * rng.standard_normal(labels.shape + (volumes,))
    data[labels == 0] = 0.0
    if dtype == "int16":
        data = np.round(data * 1000.0).astype(np.int16)
    else:
        data = data.astype(np.float32)
    image = nib.Nifti1Image(data, labels_image.affine)
    image.set_qform(labels_image.affine, code=1)
    return image


def make_study(root, study, subjects, volumes):
    ba_path, aal_path = templates(root)
    for subject in range(1, subjects + 1):
        folder = os.path.join(study, "Sub%d" % subject)
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(ba_path, os.path.join(folder, "WBA.nii"))
        shutil.copyfile(aal_path, os.path.join(folder, "WAAL.nii"))
        nib.save(series(root, volumes, "float32", subject), os.path.join(folder, "W4D.nii"))


def main(argv):
    if len(argv) == 6 and argv[1] == "study":
        make_study(argv[2], argv[3], int(argv[4]), int(argv[5]))
    elif len(argv) == 7 and argv[1] == "series":
        nib.save(series(argv[2], int(argv[4]), argv[5], int(argv[6])), argv[3])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
