#!/usr/bin/python3
"""nibabel's reading of the model's synthetic series and fusion image as the NIfTI layer wrote them,
against numpy models of the same work. Run by the model's image-file test; prints "name value" facts.

    check_model_images.py series SERIES TEMPLATE LABELS SUBJECT CLOCK VOLUMES
    check_model_images.py fusion FUSION ANATOMY LABELS

series: the template's voxels outside the six regions (labels 61, 64, 24, 83, 9, 12) in every volume;
inside region N, H (fx[2t] + fx[2t + 1]) / 2 with fx the six-node network's filtered activity of
make_synthetic_reference.py for that subject and clock, and H half the template's largest value.
fusion: region r's value is v = 0.8 k + 0.05 sign(k) with k = (37 r) % 17 - 8 (0 when k = 0), as float32;
a labelled voxel with v > 0 is (255, min(255, floor(v 255 / 6)), 0), with v < 0 (0, min(255,
floor(|v| 255 / 6)), 255), otherwise grey (a, a, a); anatomy 0 is black.
"""
import os
import sys

import nibabel
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_synthetic_reference import filtered_activity  # noqa: E402

LABELS = (61, 64, 24, 83, 9, 12)


def fact(name, value):
    print(name, value)


def load(path):
    image = nibabel.load(path)
    return image, np.asanyarray(image.dataobj)


def check_series(series_path, template_path, labels_path, subject, clock, volumes):
    series_img, series = load(series_path)
    template_img, template = load(template_path)
    labels_img, labels = load(labels_path)
    fact("series_shape", "x".join(map(str, series.shape)))
    fact("series_dtype", series.dtype)
    fact("series_affine_equal", int(np.allclose(series_img.affine, labels_img.affine)))
    fact("template_dtype", template.dtype)
    inside = np.isin(labels, LABELS)
    fact("series_outside_mismatch", int((series[~inside] != template[~inside][:, None]).sum()))
    H = np.float64(template.max()) / 2.0
    fx = filtered_activity(subject, clock)
    expected_courses = H * (fx[:, 0:2 * volumes:2].astype(np.float64) + fx[:, 1:2 * volumes:2]) / 2.0
    scale = np.abs(expected_courses).max()
    worst = 0.0
    for region, label in enumerate(LABELS):
        voxels = series[labels == label]
        fact(f"series_voxels_{label}", len(voxels))
        if len(voxels):
            worst = max(worst, float(np.abs(voxels - expected_courses[region][None, :]).max()) / scale)
    fact("series_within_1e-5", int(worst <= 1e-5))
    fact("series_courses_distinct", len({tuple(c) for c in np.round(expected_courses, 6)}))


def region_value(r):
    k = (37 * r) % 17 - 8
    return np.float32(0.0 if k == 0 else 0.8 * k + (0.05 if k > 0 else -0.05))


def check_fusion(fusion_path, anatomy_path, labels_path):
    fusion_img, fusion = load(fusion_path)
    anatomy_img, anatomy = load(anatomy_path)
    _, labels = load(labels_path)
    fact("fusion_shape", "x".join(map(str, fusion.shape)))
    fact("fusion_rgb", int(fusion.dtype.names == ("R", "G", "B")))
    fact("fusion_affine_equal", int(np.allclose(fusion_img.affine, anatomy_img.affine)))
    values = np.array([region_value(r) for r in range(256)], dtype=np.float32).astype(np.float64)
    values[0] = 0.0
    v = values[labels]
    a = anatomy.astype(np.int64)
    green = np.minimum(255, np.floor(np.abs(v) * 255.0 / 6.0)).astype(np.int64)
    red = np.where(v > 0, 255, np.where(v < 0, 0, a))
    grn = np.where(v != 0, green, a)
    blue = np.where(v > 0, 0, np.where(v < 0, 255, a))
    black = a == 0
    expected = [np.where(black, 0, c) for c in (red, grn, blue)]
    got = [fusion[name].astype(np.int64) for name in ("R", "G", "B")]
    fact("fusion_mismatch", int(sum((g != e).sum() for g, e in zip(got, expected))))
    fact("fusion_warm_voxels", int(((got[0] == 255) & (got[2] == 0) & ~black).sum() > 0))
    fact("fusion_cool_voxels", int(((got[0] == 0) & (got[2] == 255) & ~black).sum() > 0))
    fact("fusion_grey_labelled_voxels", int(((labels > 0) & (v == 0) & ~black).sum() > 0))


def main():
    if sys.argv[1] == "series":
        check_series(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7]))
    else:
        check_fusion(sys.argv[2], sys.argv[3], sys.argv[4])


if __name__ == "__main__":
    main()
