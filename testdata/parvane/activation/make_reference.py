#!/usr/bin/python3
"""Writes the activation-report fixture and what scipy / numpy report for it.

Run with Debian's Python (python3-scipy, python3-nibabel):
    /usr/bin/python3 testdata/parvane/activation/make_reference.py

Files written beside this script:
    stat.nii.gz   float32 24 x 22 x 20 statistic image, 2 mm voxels: low noise, a +6 blob of 125
                  voxels, a +6 blob of 50 voxels, a -6 blob of 125 voxels and a few isolated +-5 voxels
    atlas.nii.gz  uint8 Brodmann-style labels on a 3 mm grid shifted against the statistic grid
    expected.txt  one record per line, fields separated by single spaces:
        cluster SIDE NAMING size sum peak px py pz min mx my mz peakregion nlisted region:count ...
        point SIDE NAMING x y z pixel voxel size peak px py pz region
        area SIDE NAMING number rightcount rightpeak rx ry rz rightsum leftcount leftpeak lx ly lz leftsum
        counts negative positive falsepositive falsenegative
SIDE is pos or neg; NAMING is area (Brodmann area numbers) or index (region index 1..84).
Threshold 4.84, cluster size 40.

Clusters are scipy.ndimage.label components with the full 3 x 3 x 3 structure, sums by
numpy.bincount; atlas labels are read at each statistic voxel's world point by the nearest atlas
voxel (halves away from zero); the voxel value at a point is scipy.ndimage.map_coordinates order 1.
"""
import os

import nibabel
import numpy as np
from scipy import ndimage

HERE = os.path.dirname(os.path.abspath(__file__))
THRESHOLD = 4.84
CLUSTER_SIZE = 40
# Brodmann areas ordered by the text of their numbers; region 2k-1 / 2k are the left / right halves
# of the k-th area.
AREAS = sorted([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28,
                29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47], key=str)
assert len(AREAS) == 42


def area_of_region(region):
    return AREAS[(region + 1) // 2 - 1] if 1 <= region <= 84 else 0


def make_images():
    rng = np.random.default_rng(29)
    shape = (24, 22, 20)
    stat = rng.normal(0.0, 1.0, shape).clip(-3.5, 3.5).astype(np.float32)
    stat[3:8, 4:9, 5:10] = 6.0 + rng.uniform(0, 1, (5, 5, 5))      # 125 voxels
    stat[15:20, 12:17, 10:15] = -6.0 - rng.uniform(0, 1, (5, 5, 5))  # 125 voxels
    stat[10:15, 2:7, 15:17] = 6.0 + rng.uniform(0, 1, (5, 5, 2))    # 50 voxels
    for ijk, value in [((20, 2, 2), 5.0), ((2, 19, 17), 5.5), ((21, 20, 3), -5.0), ((1, 1, 18), -5.2),
                       ((22, 3, 2), 5.1)]:
        stat[ijk] = value
    stat_affine = np.diag([2.0, 2.0, 2.0, 1.0])
    stat_affine[:3, 3] = [-24.0, -22.0, -20.0]

    atlas_shape = (17, 16, 14)
    i, j, k = np.indices(atlas_shape)
    atlas = ((i // 3) * 13 + (j // 3) * 7 + (k // 2) * 3) % 85
    atlas[(i + j + k) % 11 == 0] = 0
    atlas = atlas.astype(np.uint8)
    atlas_affine = np.diag([3.0, 3.0, 3.0, 1.0])
    atlas_affine[:3, 3] = [-25.1, -23.2, -21.3]
    return stat, stat_affine, atlas, atlas_affine


def round_half_away(x):
    return np.sign(x) * np.floor(np.abs(x) + 0.5)


def atlas_at(points, atlas, atlas_affine):
    """Labels at world points (N x 3), 0 outside the atlas."""
    inverse = np.linalg.inv(atlas_affine)
    ijk = round_half_away(points @ inverse[:3, :3].T + inverse[:3, 3]).astype(np.int64)
    inside = np.all((ijk >= 0) & (ijk < np.array(atlas.shape)), axis=1)
    labels = np.zeros(len(points), np.int64)
    labels[inside] = atlas[ijk[inside, 0], ijk[inside, 1], ijk[inside, 2]]
    return labels


def world_of(index, shape, affine):
    ijk = np.array(np.unravel_index(index, shape, order="F"), float)
    return affine[:3, :3] @ ijk + affine[:3, 3]


def fmt(v):
    return "%.6g" % v


def named(region, naming):
    return int(region) if naming == "index" else area_of_region(int(region))


def main():
    stat, stat_affine, atlas, atlas_affine = make_images()
    nibabel.save(nibabel.Nifti1Image(stat, stat_affine), os.path.join(HERE, "stat.nii.gz"))
    nibabel.save(nibabel.Nifti1Image(atlas, atlas_affine), os.path.join(HERE, "atlas.nii.gz"))

    # Voxels in storage order (x fastest), as flat arrays.
    values = stat.ravel(order="F").astype(np.float64)
    ijk = np.array(np.unravel_index(np.arange(values.size), stat.shape, order="F")).T.astype(float)
    world = ijk @ stat_affine[:3, :3].T + stat_affine[:3, 3]
    regions = atlas_at(world, atlas, atlas_affine)
    structure = np.ones((3, 3, 3), int)
    lines = []
    false_counts = {}

    for side in ("pos", "neg"):
        mask = stat >= THRESHOLD if side == "pos" else stat <= -THRESHOLD
        labels, count = ndimage.label(mask, structure=structure)
        flat = labels.ravel(order="F")
        sizes = np.bincount(flat, minlength=count + 1)
        sums = np.bincount(flat, weights=values, minlength=count + 1)
        false_counts[side] = int(sizes[1:][sizes[1:] < CLUSTER_SIZE].sum())
        for naming in ("area", "index"):
            records = []
            for label in range(1, count + 1):
                if sizes[label] < CLUSTER_SIZE:
                    continue
                members = np.nonzero(flat == label)[0]
                peak = members[np.argmax(np.abs(values[members]))]
                low = members[np.argmin(values[members])]
                met = {}
                for r in regions[members]:
                    name = named(r, naming)
                    if name != 0:
                        met[name] = met.get(name, 0) + 1
                listed = sorted(met.items(), key=lambda item: (-item[1], item[0]))[:49]
                records.append((sizes[label], abs(values[peak]), members[0], sums[label], peak, low,
                                named(regions[peak], naming), listed))
            records.sort(key=lambda r: (-r[0], -r[1], r[2]))
            for size, _, _, total, peak, low, peak_region, listed in records:
                fields = ["cluster", side, naming, str(size), fmt(total), fmt(values[peak])]
                fields += [fmt(v) for v in world_of(peak, stat.shape, stat_affine)]
                fields += [fmt(values[low])] + [fmt(v) for v in world_of(low, stat.shape, stat_affine)]
                fields += [str(peak_region), str(len(listed))] + ["%d:%d" % item for item in listed]
                lines.append(" ".join(fields))

        # Values at points: inside blobs, in noise, between voxels.
        inverse = np.linalg.inv(stat_affine)
        for point in [(-16.0, -10.0, -4.0), (8.0, 4.0, 4.0), (1.3, -2.7, 5.1), (0.0, 0.0, 0.0),
                      (-4.0, -18.0, 12.0)]:
            c = inverse[:3, :3] @ np.array(point) + inverse[:3, 3]
            voxel = ndimage.map_coordinates(stat.astype(np.float64), c.reshape(3, 1), order=1, mode="constant",
                                            cval=0.0)[0]
            near = round_half_away(c).astype(int)
            pixel = stat[tuple(near)]
            size, peak_value, peak_world = 0, 0.0, (0.0, 0.0, 0.0)
            if labels[tuple(near)] != 0:
                members = np.nonzero(flat == labels[tuple(near)])[0]
                peak = members[np.argmax(np.abs(values[members]))]
                size, peak_value, peak_world = len(members), values[peak], world_of(peak, stat.shape, stat_affine)
            region = atlas_at(np.array([point]), atlas, atlas_affine)[0]
            for naming in ("area", "index"):
                fields = ["point", side, naming] + [fmt(v) for v in point] + [fmt(pixel), fmt(voxel), str(size),
                                                                               fmt(peak_value)]
                fields += [fmt(v) for v in peak_world] + [str(named(region, naming))]
                lines.append(" ".join(fields))

        # Area halves: by area number (plain) and by either region index (New).
        beyond = mask.ravel(order="F")
        for naming, number in [("area", 24), ("area", 27), ("area", 47), ("area", 8), ("area", 12),
                               ("index", 26), ("index", 25), ("index", 72), ("index", 3), ("index", 85)]:
            if naming == "area":
                order = AREAS.index(number) + 1 if number in AREAS else 0
            else:
                order = (number + 1) // 2 if 1 <= number <= 84 else 0
            fields = ["area", side, naming, str(number)]
            for half in (2 * order, 2 * order - 1):
                members = np.nonzero(beyond & (regions == half))[0] if order else np.array([], int)
                if len(members):
                    peak = members[np.argmax(np.abs(values[members]))]
                    fields += [str(len(members)), fmt(values[peak])]
                    fields += [fmt(v) for v in world_of(peak, stat.shape, stat_affine)]
                    fields += [fmt(values[members].sum())]
                else:
                    fields += ["0", "0", "0", "0", "0", "0"]
            lines.append(" ".join(fields))

    lines.append("counts %d %d %d %d" % (int((values < 0).sum()), int((values > 0).sum()), false_counts["pos"],
                                         false_counts["neg"]))
    with open(os.path.join(HERE, "expected.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
