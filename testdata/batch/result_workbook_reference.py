#!/usr/bin/python3
"""Studies for the batches that write result workbooks, and their numpy references, read back with openpyxl.

    result_workbook_reference.py make-tissue STUDY ROOT [SUBJECTS]
        SUBJECTS (3) subjects Sub1.. with random uint8 grey (c1wT1.nii) and white (c2wT1.nii) matter maps on the
        grid of ROOT/ZQV/NormTemplate/WBA.nii, copies of it (WBAMask.nii) and of WAAL.nii; with 3 subjects also
        Sub4, whose maps lie on another grid (skipped)
    result_workbook_reference.py check-tissue STUDY ROOT COMMAND [SUBJECTS]
        the workbook of command 32835, 32906 or 32907: one row per written subject in subject order, equal to
        numpy.bincount(labels[tissue > 85]) for labels 1..n (84 or 116); Sub4's row empty
    result_workbook_reference.py make-tissue-types STUDY ROOT
        one random uint8 map of bytes (0 and 255 among them) stored seven ways as both c1wT1.nii and c2wT1.nii,
        with WBAMask.nii and WAAL.nii beside it: Sub1 uint8, Sub2 float32 bytes / 255, Sub3 uint8 with scale slope
        1/255, Sub4 int16, Sub5 float64 bytes / 255, Sub6 float32 bytes x 1000 / 255 (0 to 1000), Sub7 float32 zeros
    result_workbook_reference.py check-tissue-types STUDY ROOT COMMAND
        rows 2-6 (Sub1-Sub5) each equal numpy.bincount(labels[bytes > 85]) of Sub1's uint8 bytes; Sub6 and Sub7
        skipped, their rows empty
    result_workbook_reference.py make-series STUDY MODE [STORAGE]     MODE 4: Sub1 and Sub2 one int16 4D series
        "f4d.nii" of 12 and 15 volumes, Sub3 two series; MODE 3: Sub1 six int16 volumes f_00k.nii, Sub2 four
        float32 ones; every subject a uint8 mask "maskA.nii" (values 0, 1, 2; only 1 is inside)
    result_workbook_reference.py check-series STUDY MODE X Y Z
        SeriesAtCoordinate.xlsx: per written subject the series at the voxel (int(X), int(Y), int(Z)) and the
        mean over mask == 1, sum / (count + 1e-7)
    result_workbook_reference.py make-export STUDY [STORAGE]          Sub1 5 and Sub2 7 int16 volumes of 61x73x61
        under each command's prefixes, BrainMask.nii, float32 segments and an rp_W file whose first row is
        0.1 -0.2 0.3 -0.01 0.02 -0.03; Sub3 without a motion file (skipped)
    STORAGE: how the series' int16 images are stored: "unscaled" (the default), or with a scale in the
        header: "shared" (slope 0.5 for every image), "per-volume" (slope max |value| / 32767 of each
        image, as SPM writes them) or "intercept" (slope 1, intercept 1000); the checks read values
        (nibabel's get_fdata), so one check serves every storage
    result_workbook_reference.py check-export STUDY COMMAND  the workbook of 32865, 32867 or 32868 against numpy

Every study comes from a fixed seed. A check prints what differs and exits 1, or exits 0.
"""
import os
import shutil
import sys

import nibabel as nib
import numpy as np
import openpyxl

WORKBOOKS = {32835: "WhiteMatterVolumeBA.xlsx", 32906: "GrayMatterVolumeBA.xlsx",
             32907: "GrayMatterVolumeAAL.xlsx", 32865: "TimeSeries.xlsx", 32867: "AverageTimeSeries.xlsx",
             32868: "MotionParSeries.xlsx"}
EXPORT_PREFIXES = {32865: ("wrrW", "mwc2", "mwc3"), 32867: ("rrWr", "c2rc", "c3rc"), 32868: ("DrrW", "c2rc", "c3rc")}
MOTION_ROW = [0.1, -0.2, 0.3, -0.01, 0.02, -0.03]
EXPORT_SHAPE = (61, 73, 61)


def save(data, path, dtype, affine=None):
    image = nib.Nifti1Image(np.asarray(data).astype(dtype), np.eye(4) if affine is None else affine)
    image.header.set_data_dtype(dtype)
    image.header.set_slope_inter(1.0, 0.0)
    nib.save(image, path)


def load(path):
    return np.asanyarray(nib.load(path).dataobj)


def values(path):
    return nib.load(path).get_fdata()


STORAGES = ("unscaled", "shared", "per-volume", "intercept")


def save_series(data, path, storage):
    """An int16 series image holding `data` (values) as `storage` says."""
    if storage == "unscaled":
        save(data, path, np.int16)
        return
    data = np.asarray(data, dtype=float)
    slope, inter = {"shared": (0.5, 0.0), "intercept": (1.0, 1000.0)}.get(
        storage, (float(np.abs(data).max()) / 32767, 0.0))
    save(np.round((data - inter) / slope), path, np.int16)
    # nibabel chooses the scaling of what it saves itself: the one asked for goes into the header's
    # scl_slope and scl_inter (bytes 112 to 119) afterwards.
    with open(path, "r+b") as stream:
        stream.seek(112)
        stream.write(np.array([slope, inter], dtype="<f4").tobytes())


def fail(text):
    print(text)
    sys.exit(1)


def close(actual, expected, what, rel=1e-5, absolute=1e-4):
    actual, expected = np.asarray(actual, dtype=float), np.asarray(expected, dtype=float)
    if actual.shape != expected.shape:
        fail(f"{what}: {actual.shape} values, expected {expected.shape}")
    if not np.allclose(actual, expected, rtol=rel, atol=absolute):
        worst = int(np.argmax(np.abs(actual - expected)))
        fail(f"{what}: entry {worst} is {actual.flat[worst]!r}, numpy gives {expected.flat[worst]!r}")


def sheet_rows(sheet):
    return [list(row) for row in sheet.iter_rows(values_only=True)]


# ---- tissue volumes ------------------------------------------------------------------------------

def make_tissue(study, root, subjects=3):
    templates = os.path.join(root, "ZQV", "NormTemplate")
    ba = nib.load(os.path.join(templates, "WBA.nii"))
    rng = np.random.default_rng(31)
    for s in range(1, subjects + 1):
        folder = os.path.join(study, f"Sub{s}")
        os.makedirs(folder)
        shutil.copy(os.path.join(templates, "WBA.nii"), os.path.join(folder, "WBAMask.nii"))
        shutil.copy(os.path.join(templates, "WAAL.nii"), os.path.join(folder, "WAAL.nii"))
        for name in ("c1wT1.nii", "c2wT1.nii"):
            save(rng.integers(0, 256, size=ba.shape[:3]), os.path.join(folder, name), np.uint8, ba.affine)
    if subjects == 3:
        folder = os.path.join(study, "Sub4")
        os.makedirs(folder)
        shutil.copy(os.path.join(templates, "WBA.nii"), os.path.join(folder, "WBAMask.nii"))
        shutil.copy(os.path.join(templates, "WAAL.nii"), os.path.join(folder, "WAAL.nii"))
        for name in ("c1wT1.nii", "c2wT1.nii"):
            save(rng.integers(0, 256, size=(20, 20, 20)), os.path.join(folder, name), np.uint8)


def check_tissue(study, root, command, subjects=3):
    command = int(command)
    tissue_name = "c2wT1.nii" if command == 32835 else "c1wT1.nii"
    atlas_name = "WAAL.nii" if command == 32907 else "WBAMask.nii"
    regions = 116 if command == 32907 else 84
    rows = sheet_rows(openpyxl.load_workbook(os.path.join(study, WORKBOOKS[command]))["Regions"])
    heading = ["Subject"] + [f"Region {k}" for k in range(1, regions + 1)]
    if rows[0] != heading:
        fail(f"heading {rows[0][:4]}...{rows[0][-2:]}")
    for s in range(1, subjects + 1):
        folder = os.path.join(study, f"Sub{s}")
        labels = load(os.path.join(folder, atlas_name)).astype(np.int64)
        tissue = load(os.path.join(folder, tissue_name))
        counts = np.bincount(labels[tissue > 85], minlength=regions + 1)[1:regions + 1]
        row = rows[s]
        if row[0] != f"Sub{s}":
            fail(f"row {s + 1} names {row[0]!r}, expected Sub{s}")
        close(row[1:], counts, f"Sub{s}", rel=0, absolute=0)
    expected_rows = subjects + 1
    if subjects == 3:
        expected_rows = 4  # Sub4 was skipped: its row is not written
        if len(rows) > 4 and any(v is not None for v in rows[4]):
            fail(f"row 5 (skipped Sub4) holds {rows[4][:3]}")
    if len(rows) != expected_rows:
        fail(f"{len(rows)} rows, expected {expected_rows}")


def set_scale_slope(path, slope):
    """Writes scl_slope (header bytes 112-115) as it stands, where nibabel would choose its own."""
    with open(path, "r+b") as f:
        f.seek(112)
        f.write(np.array([slope, 0.0], dtype="<f4").tobytes())


TISSUE_TYPES = {1: ("uint8", np.uint8, 1.0), 2: ("probabilities", np.float32, 1 / 255),
                3: ("scaled uint8", np.uint8, 1.0), 4: ("int16", np.int16, 1.0),
                5: ("probabilities", np.float64, 1 / 255), 6: ("0 to 1000", np.float32, 1000 / 255),
                7: ("zeros", np.float32, 0.0)}


def make_tissue_types(study, root):
    templates = os.path.join(root, "ZQV", "NormTemplate")
    ba = nib.load(os.path.join(templates, "WBA.nii"))
    rng = np.random.default_rng(83)
    data_bytes = rng.integers(0, 256, size=ba.shape[:3]).astype(np.uint8)
    data_bytes[0, 0, 0], data_bytes[1, 0, 0] = 0, 255
    for s, (_, dtype, factor) in TISSUE_TYPES.items():
        folder = os.path.join(study, f"Sub{s}")
        os.makedirs(folder)
        shutil.copy(os.path.join(templates, "WBA.nii"), os.path.join(folder, "WBAMask.nii"))
        shutil.copy(os.path.join(templates, "WAAL.nii"), os.path.join(folder, "WAAL.nii"))
        for name in ("c1wT1.nii", "c2wT1.nii"):
            path = os.path.join(folder, name)
            save(data_bytes.astype(np.float64) * factor, path, dtype, ba.affine)
            if s == 3:
                set_scale_slope(path, 1 / 255)


def check_tissue_types(study, root, command):
    command = int(command)
    tissue_name = "c2wT1.nii" if command == 32835 else "c1wT1.nii"
    atlas_name = "WAAL.nii" if command == 32907 else "WBAMask.nii"
    regions = 116 if command == 32907 else 84
    data_bytes = np.asanyarray(nib.load(os.path.join(study, "Sub1", tissue_name)).dataobj)
    if data_bytes.dtype != np.uint8:
        fail(f"Sub1's map is {data_bytes.dtype}")
    rows = sheet_rows(openpyxl.load_workbook(os.path.join(study, WORKBOOKS[command]))["Regions"])
    for s in range(1, 6):
        folder = os.path.join(study, f"Sub{s}")
        stored = nib.load(os.path.join(folder, tissue_name))
        # The map holds the same bytes on its own scale, as nibabel reads it.
        values = np.asanyarray(stored.dataobj).astype(np.float64)
        close(values * (255 if values.max() <= 1.5 else 1), data_bytes, f"Sub{s}'s map as bytes", rel=0, absolute=1e-4)
        labels = np.asanyarray(nib.load(os.path.join(folder, atlas_name)).dataobj).astype(np.int64)
        counts = np.bincount(labels[data_bytes > 85], minlength=regions + 1)[1:regions + 1]
        if rows[s][0] != f"Sub{s}":
            fail(f"row {s + 1} names {rows[s][0]!r}, expected Sub{s}")
        close(rows[s][1:], counts, f"Sub{s} ({TISSUE_TYPES[s][0]} {np.dtype(TISSUE_TYPES[s][1]).name})",
              rel=0, absolute=0)
    for r in range(6, len(rows)):
        if any(v is not None for v in rows[r]):
            fail(f"row {r + 1} (skipped Sub{r}) holds {rows[r][:3]}")


# ---- series at a coordinate ----------------------------------------------------------------------

SERIES_SHAPE = (10, 9, 8)


def mask_for(rng):
    return rng.choice([0, 1, 1, 2], size=SERIES_SHAPE)


def make_series(study, mode, storage="unscaled"):
    assert storage in STORAGES, storage
    rng = np.random.default_rng(41 + int(mode))
    if mode == "4":
        for s, volumes in ((1, 12), (2, 15), (3, 4)):
            folder = os.path.join(study, f"Sub{s}")
            os.makedirs(folder)
            save(mask_for(rng), os.path.join(folder, "maskA.nii"), np.uint8)
            save_series(rng.integers(-2000, 2000, size=SERIES_SHAPE + (volumes,)), os.path.join(folder, "f4d.nii"),
                        storage)
            if s == 3:
                save(rng.integers(-2000, 2000, size=SERIES_SHAPE + (volumes,)), os.path.join(folder, "f4d_b.nii"),
                     np.int16)
    else:
        for s, volumes, dtype in ((1, 6, np.int16), (2, 4, np.float32)):
            folder = os.path.join(study, f"Sub{s}")
            os.makedirs(folder)
            save(mask_for(rng), os.path.join(folder, "maskA.nii"), np.uint8)
            for k in range(volumes):
                data = rng.normal(100, 30, size=SERIES_SHAPE)
                if dtype == np.int16:
                    save_series(data, os.path.join(folder, f"f_{k + 1:03d}.nii"), storage)
                else:
                    save(data, os.path.join(folder, f"f_{k + 1:03d}.nii"), dtype)


def check_series(study, mode, x, y, z):
    voxel = (int(float(x)), int(float(y)), int(float(z)))
    book = openpyxl.load_workbook(os.path.join(study, "SeriesAtCoordinate.xlsx"))
    subjects = [1, 2]
    if book.sheetnames != [f"Sub{s}" for s in subjects]:
        fail(f"sheets {book.sheetnames}")
    for s in subjects:
        folder = os.path.join(study, f"Sub{s}")
        mask = load(os.path.join(folder, "maskA.nii"))
        if mode == "4":
            data = values(os.path.join(folder, "f4d.nii"))
            volumes = [data[..., t] for t in range(data.shape[3])]
        else:
            names = sorted(n for n in os.listdir(folder) if n.startswith("f_"))
            volumes = [values(os.path.join(folder, n)) for n in names]
        series = [v[voxel] for v in volumes]
        means = [v[mask == 1].sum() / ((mask == 1).sum() + 1e-7) for v in volumes]
        rows = sheet_rows(book[f"Sub{s}"])
        if rows[0] != [f"Voxel series at ({voxel[0]}, {voxel[1]}, {voxel[2]})", "Mask mean"]:
            fail(f"Sub{s} heading {rows[0]}")
        close([r[0] for r in rows[1:]], series, f"Sub{s} voxel series")
        close([r[1] for r in rows[1:]], means, f"Sub{s} mask mean")


# ---- time-series exports -------------------------------------------------------------------------

def make_export(study, storage="unscaled"):
    assert storage in STORAGES, storage
    rng = np.random.default_rng(53)
    for s, volumes in ((1, 5), (2, 7), (3, 3)):
        folder = os.path.join(study, f"Sub{s}")
        os.makedirs(folder)
        save(rng.choice([0, 1, 1, 1, 2], size=EXPORT_SHAPE), os.path.join(folder, "BrainMask.nii"), np.uint8)
        for prefix in ("mwc2", "mwc3", "c2rc", "c3rc"):
            save(rng.random(EXPORT_SHAPE), os.path.join(folder, f"{prefix}T1.nii"), np.float32)
        for t in range(volumes):
            data = rng.integers(-1000, 3000, size=EXPORT_SHAPE)
            for series, _, _ in EXPORT_PREFIXES.values():
                save_series(data + len(series) * t, os.path.join(folder, f"{series}_{t + 1:03d}.nii"), storage)
        if s != 3:
            motion = rng.normal(0, 0.5, size=(volumes, 6))
            motion[0] = MOTION_ROW
            np.savetxt(os.path.join(folder, "rp_Wrest.txt"), motion, fmt="%.8e")


def check_export(study, command):
    command = int(command)
    series_prefix, first_prefix, second_prefix = EXPORT_PREFIXES[command]
    book = openpyxl.load_workbook(os.path.join(study, WORKBOOKS[command]))
    if book.sheetnames != ["Sub1", "Sub2"]:
        fail(f"sheets {book.sheetnames}")
    for s in (1, 2):
        folder = os.path.join(study, f"Sub{s}")
        names = sorted(n for n in os.listdir(folder) if n.startswith(series_prefix))
        volumes = [values(os.path.join(folder, n)) for n in names]
        mask = load(os.path.join(folder, "BrainMask.nii"))
        first = load(os.path.join(folder, f"{first_prefix}T1.nii")).astype(float)
        second = load(os.path.join(folder, f"{second_prefix}T1.nii")).astype(float)
        motion = np.loadtxt(os.path.join(folder, "rp_Wrest.txt"))
        rows = sheet_rows(book[f"Sub{s}"])
        n = len(volumes)
        if len(rows) != n + 1:
            fail(f"Sub{s}: {len(rows) - 1} rows, expected {n}")
        columns = list(zip(*rows[1:]))
        translation = np.abs(motion[:, :3]).sum(axis=1).astype(np.float32)
        rotation = np.abs(motion[:, 3:]).sum(axis=1).astype(np.float32)
        if command == 32865:
            inside = mask == 1
            voxel = [v[48, 41, 45] for v in volumes]
            expected = {"Voxel": np.trunc(voxel), "Translation sum": translation, "Rotation sum": rotation,
                        "Global mean": [v[inside].sum() / (inside.sum() + 1e-7) for v in volumes],
                        "Weighted voxel": [first[48, 41, 45] * y for y in voxel], "Voxel value": voxel}
        else:
            inside = (mask == 1) & (first >= 0) & (second >= 0)
            count = inside.sum() + 1e-7
            expected = {"Voxel": [v[48, 41, 5] for v in volumes],
                        "Global mean": [v[inside].sum() / count for v in volumes],
                        "White matter": [(first * v)[inside].sum() / count for v in volumes],
                        "CSF": [(second * v)[inside].sum() / count for v in volumes]}
            if command == 32867:
                expected["Translation sum"] = translation
                expected["Rotation sum"] = rotation
            else:
                for k, name in enumerate(["Translation x", "Translation y", "Translation z",
                                          "Rotation x", "Rotation y", "Rotation z"]):
                    expected[name] = motion[:, k]
        if set(rows[0]) != set(expected):
            fail(f"Sub{s} headings {rows[0]}, expected {sorted(expected)}")
        for c, heading in enumerate(rows[0]):
            close(columns[c], expected[heading], f"Sub{s} {heading}", rel=1e-6, absolute=1e-6)
        if s == 1 and command != 32868:
            close([columns[rows[0].index("Translation sum")][0], columns[rows[0].index("Rotation sum")][0]],
                  [0.6, 0.06], "the worked motion row's sums")
        if s == 1 and command == 32868:
            close([columns[rows[0].index(h)][0] for h in rows[0][1:7]], MOTION_ROW, "the worked motion row",
                  rel=0, absolute=0)


if __name__ == "__main__":
    mode, arguments = sys.argv[1], sys.argv[2:]
    {"make-tissue": lambda a: make_tissue(a[0], a[1], int(a[2]) if len(a) > 2 else 3),
     "check-tissue": lambda a: check_tissue(a[0], a[1], a[2], int(a[3]) if len(a) > 3 else 3),
     "make-tissue-types": lambda a: make_tissue_types(a[0], a[1]),
     "check-tissue-types": lambda a: check_tissue_types(*a),
     "make-series": lambda a: make_series(*a),
     "check-series": lambda a: check_series(*a),
     "make-export": lambda a: make_export(*a),
     "check-export": lambda a: check_export(*a)}[mode](arguments)
