#!/usr/bin/python3
"""make_series.py PATH: writes a 61 x 73 x 61 x 230 float32 .nii (about 250 MB) of seeded random
values with a 3 mm MNI sform, the size of a typical preprocessed fMRI series."""
import sys

import nibabel
import numpy as np

rng = np.random.default_rng(7)
data = rng.standard_normal((61, 73, 61, 230), dtype=np.float32)
affine = np.array([[-3.0, 0, 0, 90], [0, 3.0, 0, -126], [0, 0, 3.0, -72], [0, 0, 0, 1]])
image = nibabel.Nifti1Image(data, affine)
image.header.set_sform(affine, code=4)
nibabel.save(image, sys.argv[1])
