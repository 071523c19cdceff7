#!/usr/bin/python3
"""Studies for the fibre connectivity builder and the numpy / scipy reference of what it writes.

  make_fibre_study.py brain DATA_ROOT STUDY
      writes STUDY/Sub1, Sub2 and Sub10 on the data root's 2 mm grid (the grid of
      WorkSpace/Template/BAMask.nii): "BAMask.nii" (that image's Brodmann labels), "aal.nii" (the AAL
      render template resampled onto the grid, nearest neighbour), "FA.nii" (float32, 0.6 in the
      brain: on every x line between its first and last labelled voxel, 0 elsewhere) and "V1_0.nii"
      (three float32 volumes x, y, z): left-right directions turned in the x-y plane by an angle that
      grows with z, the turn per slice set per subject (Sub1 0, Sub2 0.004, Sub10 0.008 radians).
  make_fibre_study.py phantom STUDY
      writes Sub1, Sub2 and Sub10 of a 20 x 20 x 10 phantom of 2 mm voxels: "BAMask.nii" with label
      70 + min((x + shift) // 5, 3) + 4 * (y // 5), shift 0, 1, 2 by subject (blocks of 250 voxels
      in the first subject; the others move the borders along x, so areas differ in size; the last
      block's 85 is no Brodmann area); "FA.nii" 0.6 everywhere;
      "V1_0.nii" along x turning by the subject's angle per slice as above (0.05 radians per subject).
  make_fibre_study.py whole TRACKS STUDY TEMPLATE MODE
      checks TEMPLATE/BAConn.dat and BAEuclDist.dat (MODE 0) or AALConn.dat (MODE 1) against numpy:
      TRACKS/<subject>.tracks holds the tracks FACTTrack returned for each subject (int32 count of
      tracks, int32 point count of each, then x y z int16 of every point). A track of more than 10
      points joins the regions of its first and last labelled voxels (labels 1..84 or 1..116, others
      none) once, both ways; distances are scipy's cdist of the region centroids in mm (voxel size
      from the header), 0 where a region is empty.
  make_fibre_study.py local TRACKS STUDY TEMPLATE
      checks the per-area files of mode 2 (BA<k>Conn.dat, BA<k>Pixels.dat, k = 1..84): for each
      subject T (tracks of more than 10 points x voxels of area k in x-fastest order, 1 where the
      track passes the voxel), counts = T^T T with the diagonal 0.
  make_fibre_study.py distances STUDY TEMPLATE
      checks BA<k>EulerDist.dat, k = 78..84: cdist of the area's voxel positions (x fastest) times
      the voxel size.

Subjects are taken in the builder's order: Sub1, Sub2, Sub10. Each check prints what differs and
exits 1, or prints "ok" with a summary.
"""
import os
import sys

import nibabel as nib
import numpy as np
from scipy.spatial.distance import cdist

SUBJECTS = ["Sub1", "Sub2", "Sub10"]
NOISE = 10


def save(data, affine, path):
    image = nib.Nifti1Image(data, affine)
    image.header.set_xyzt_units("mm")
    image.to_filename(path)


def directions(shape, turn_per_slice):
    angle = turn_per_slice * (np.arange(shape[2]) - shape[2] / 2.0)
    field = np.zeros(shape + (3,), np.float32)
    field[..., 0] = np.cos(angle)[None, None, :]
    field[..., 1] = np.sin(angle)[None, None, :]
    return field


def brain(data_root, study):
    from nibabel.processing import resample_from_to

    ba = nib.load(os.path.join(data_root, "WorkSpace", "Template", "BAMask.nii"))
    aal_1mm = nib.load(os.path.join(data_root, "ZQV", "RenderTemplate", "AALMNI2multi181217181Mask.nii"))
    aal = resample_from_to(aal_1mm, ba, order=0)
    labels = np.asanyarray(ba.dataobj).astype(np.uint8)
    aal_labels = np.asarray(aal.dataobj).round().astype(np.uint8)
    inside = (labels > 0) | (aal_labels > 0)
    first = np.argmax(inside, axis=0)
    last = inside.shape[0] - 1 - np.argmax(inside[::-1], axis=0)
    x = np.arange(inside.shape[0])[:, None, None]
    fa = np.where(inside.any(axis=0)[None] & (x >= first[None]) & (x <= last[None]), 0.6, 0.0).astype(np.float32)
    for subject, turn in zip(SUBJECTS, [0.0, 0.004, 0.008]):
        folder = os.path.join(study, subject)
        os.makedirs(folder, exist_ok=True)
        save(labels, ba.affine, os.path.join(folder, "BAMask.nii"))
        save(aal_labels, ba.affine, os.path.join(folder, "aal.nii"))
        save(fa, ba.affine, os.path.join(folder, "FA.nii"))
        save(directions(labels.shape, turn), ba.affine, os.path.join(folder, "V1_0.nii"))


def phantom(study):
    shape = (20, 20, 10)
    affine = np.diag([2.0, 2.0, 2.0, 1.0])
    x, y, _ = np.indices(shape)
    for shift, subject in enumerate(SUBJECTS):
        folder = os.path.join(study, subject)
        os.makedirs(folder, exist_ok=True)
        area = 70 + np.clip((x + shift) // 5, 0, 3) + 4 * (y // 5)
        save(area.astype(np.uint8), affine, os.path.join(folder, "BAMask.nii"))
        save(np.full(shape, 0.6, np.float32), affine, os.path.join(folder, "FA.nii"))
        save(directions(shape, 0.05 * shift), affine, os.path.join(folder, "V1_0.nii"))


def read_track_points(path):
    """The point count of each track of one subject and all their points, an (n, 3) int array."""
    raw = open(path, "rb").read()
    count = int(np.frombuffer(raw, "<i4", 1)[0])
    lengths = np.frombuffer(raw, "<i4", count, 4).astype(np.int64)
    points = np.frombuffer(raw, "<i2", offset=4 + 4 * count).reshape(-1, 3).astype(np.int64)
    assert points.shape[0] == lengths.sum(), (points.shape, lengths.sum())
    return lengths, points


def read_tracks(path):
    """The tracks of one subject as a list of (n, 3) int arrays."""
    lengths, points = read_track_points(path)
    return np.split(points, np.cumsum(lengths)[:-1]) if lengths.size else []


def labels_of(study, subject, name):
    image = nib.load(os.path.join(study, subject, name))
    return np.asanyarray(image.dataobj), image.header.get_zooms()[:3]


def report(problems, summary):
    if problems:
        print("\n".join(problems[:20]))
        sys.exit(1)
    print("ok", summary)


def whole(tracks_dir, study, template, mode):
    regions, name, label_name = (84, "BAConn.dat", "BAMask.nii") if mode == 0 else (116, "AALConn.dat", "aal.nii")
    counts_file = np.fromfile(os.path.join(template, name), "<i4")
    problems = []
    if counts_file.size != len(SUBJECTS) * regions * regions:
        report(["%s holds %d values" % (name, counts_file.size)], "")
    counts_file = counts_file.reshape(len(SUBJECTS), regions, regions)
    if mode == 0:
        dist_file = np.fromfile(os.path.join(template, "BAEuclDist.dat"), "<f4").reshape(len(SUBJECTS), regions, regions)
    joined = 0
    for s, subject in enumerate(SUBJECTS):
        labels, zooms = labels_of(study, subject, label_name)
        region = np.where((labels >= 1) & (labels <= regions), labels, 0).astype(np.int64)
        expected = np.zeros((regions, regions), np.int64)
        # Every track's first and last labelled point at once (a loop over the tracks of a whole
        # brain takes seconds): the labelled points of the tracks longer than the noise, in order.
        lengths, points = read_track_points(os.path.join(tracks_dir, subject + ".tracks"))
        owner = np.repeat(np.arange(lengths.size), lengths)
        on = region[points[:, 0], points[:, 1], points[:, 2]]
        kept = np.flatnonzero((on > 0) & (lengths[owner] > NOISE))
        if kept.size:
            starts = np.flatnonzero(np.r_[True, owner[kept][1:] != owner[kept][:-1]])
            ends = np.r_[starts[1:] - 1, kept.size - 1]
            first, last = on[kept[starts]], on[kept[ends]]
            joins = first != last
            np.add.at(expected, (first[joins] - 1, last[joins] - 1), 1)
            np.add.at(expected, (last[joins] - 1, first[joins] - 1), 1)
        joined += int(expected.sum())
        if not np.array_equal(expected, counts_file[s]):
            diff = np.argwhere(expected != counts_file[s])
            problems.append("%s counts differ at %d pairs, first %s: numpy %d, file %d" % (
                subject, len(diff), diff[0], expected[tuple(diff[0])], counts_file[s][tuple(diff[0])]))
        if mode == 0:
            index = np.indices(labels.shape).reshape(3, -1).T * np.asarray(zooms, np.float64)
            centre = np.zeros((regions, 3))
            present = np.zeros(regions, bool)
            flat = region.ravel()
            for r in range(1, regions + 1):
                members = flat == r
                if members.any():
                    centre[r - 1] = index[members].mean(axis=0)
                    present[r - 1] = True
            distance = cdist(centre, centre)
            distance[~present, :] = 0
            distance[:, ~present] = 0
            if not np.allclose(distance, dist_file[s], rtol=1e-5, atol=1e-4):
                worst = np.abs(distance - dist_file[s]).max()
                problems.append("%s distances differ by up to %g mm" % (subject, worst))
    report(problems, "%d subjects, %d fibres counted both ways" % (len(SUBJECTS), joined))


def area_voxels(region, k):
    """The voxel positions of area k in x-fastest order, as an (m, 3) array."""
    flat = np.flatnonzero(region.ravel(order="F") == k)
    return np.stack(np.unravel_index(flat, region.shape, order="F"), axis=1)


def local(tracks_dir, study, template):
    from scipy.sparse import csr_matrix

    problems = []
    # Each subject's points of tracks longer than the noise, with the number of their track.
    points, owners, track_count = {}, {}, {}
    for subject in SUBJECTS:
        kept = [t for t in read_tracks(os.path.join(tracks_dir, subject + ".tracks")) if len(t) > NOISE]
        track_count[subject] = len(kept)
        points[subject] = np.concatenate(kept) if kept else np.zeros((0, 3), np.int64)
        owners[subject] = np.repeat(np.arange(len(kept)), [len(t) for t in kept]).astype(np.int64)
    pairs = 0
    for k in range(1, 85):
        pixels = np.fromfile(os.path.join(template, "BA%dPixels.dat" % k), "<i4")
        conn = np.fromfile(os.path.join(template, "BA%dConn.dat" % k), "<i4")
        expected_pixels = [len(SUBJECTS)]
        offset = 0
        for s, subject in enumerate(SUBJECTS):
            labels, _ = labels_of(study, subject, "BAMask.nii")
            voxels = area_voxels(labels, k)
            m = len(voxels)
            expected_pixels.append(m)
            position = -np.ones(labels.shape, np.int64)
            position[tuple(voxels.T)] = np.arange(m)
            at = points[subject]
            p = position[at[:, 0], at[:, 1], at[:, 2]]
            inside = p >= 0
            T = csr_matrix((np.ones(int(inside.sum()), np.int32), (owners[subject][inside], p[inside])),
                           shape=(track_count[subject], m))
            expected = (T.T @ T).toarray().astype(np.int32)
            np.fill_diagonal(expected, 0)
            record = conn[offset:offset + m * m].reshape(m, m) if offset + m * m <= conn.size else None
            offset += m * m
            if record is None or not np.array_equal(record, expected):
                problems.append("BA%dConn.dat record of %s differs from T^T T" % (k, subject))
            pairs += int(expected.sum())
        if list(pixels) != expected_pixels:
            problems.append("BA%dPixels.dat holds %s, not %s" % (k, list(pixels), expected_pixels))
        if conn.size != offset:
            problems.append("BA%dConn.dat holds %d values, not %d" % (k, conn.size, offset))
    report(problems, "%d voxel pairs counted" % pairs)


def distances(study, template):
    problems = []
    for k in range(78, 85):
        values = np.fromfile(os.path.join(template, "BA%dEulerDist.dat" % k), "<f4")
        offset = 0
        for subject in SUBJECTS:
            labels, zooms = labels_of(study, subject, "BAMask.nii")
            voxels = area_voxels(labels, k) * np.asarray(zooms, np.float64)
            expected = cdist(voxels, voxels)
            m = len(voxels)
            record = values[offset:offset + m * m]
            offset += m * m
            if record.size != m * m or not np.allclose(record.reshape(m, m), expected, rtol=1e-6, atol=1e-5):
                problems.append("BA%dEulerDist.dat record of %s differs from cdist" % (k, subject))
        if values.size != offset:
            problems.append("BA%dEulerDist.dat holds %d values, not %d" % (k, values.size, offset))
    report(problems, "areas 78-84")


if __name__ == "__main__":
    action = sys.argv[1]
    if action == "brain":
        brain(sys.argv[2], sys.argv[3])
    elif action == "phantom":
        phantom(sys.argv[2])
    elif action == "whole":
        whole(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
    elif action == "local":
        local(sys.argv[2], sys.argv[3], sys.argv[4])
    elif action == "distances":
        distances(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown action " + action)
