#!/usr/bin/env python3
"""The voxel nearest the world origin (0, 0, 0) mm of a NIfTI image, by nibabel's affine.

Usage: world_origin_voxel.py IMAGE
Prints "i j k": the inverse affine applied to the origin, each index rounded to the nearest
integer with halves away from zero.
"""
import sys

import nibabel
import numpy as np

image = nibabel.load(sys.argv[1])
ijk = np.linalg.inv(image.affine) @ np.array([0.0, 0.0, 0.0, 1.0])
rounded = [int(np.sign(v) * np.floor(abs(v) + 0.5)) for v in ijk[:3]]
print(*rounded)
