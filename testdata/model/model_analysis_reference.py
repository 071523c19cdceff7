#!/usr/bin/python3
"""Model files for the analyses that read the model back, and numpy / openpyxl checks of what the
analyses made of them.

    model_analysis_reference.py write ROOT ATLAS SUBJECTS SEED
        writes ROOT/ZQV/CausalConnectivity/<ATLAS>Matrix{Synch,Asynch}CConn.dat and
        ROOT/ZQV/RegressCoefficient/<ATLAS>RegressMatrix.dat of SUBJECTS subjects (ATLAS BA or AAL).
    model_analysis_reference.py merge ROOT ATLAS G1 G2 G3 G4 GROUP OUT
        the group's slice of both causal connectivity files, the asynchronous links merged into the
        synchronous matrices (p value taken, weight negated), written to OUT as raw PBCONNPR records.
    model_analysis_reference.py counts WORKBOOK ROOT ATLAS SUBJECTS LIST
        checks that sheet "Regions" of WORKBOOK holds, per subject, the count of regression list LIST
        (0..3) of each region, read from the raw regression file.
    model_analysis_reference.py table WORKBOOK TABLE N
        checks that sheet "Nodal degree test" of WORKBOOK holds the (N + 2)^2 float32 table of the
        raw file TABLE under the heading "Region 1" .. "Region N", "Node value", "Region".

A check prints "ok" and exits 0, or prints the first difference and exits 1.

Records (little-endian): PBCONNPR is 7 float32 (synchronous weight, -, asynchronous weight, -,
synchronous p, asynchronous p, distance; 100000 = no value); both kinds of causal file keep their
weight and p value in the first and fifth floats. MLREGPAR is 4 int32 list counts, the initial value
and the constant (float32), 4 x 200 float32 coefficients and 4 x 200 int32 region indexes. Lists 0
and 1 are a region's synchronous and asynchronous inputs, lists 2 and 3 its outputs.

The files: every subject shares a set of directed links that carry a weight near 0.4 (synchronous)
or 0.3 (asynchronous) with p values below 0.01, so they pass the group test, over a background of
links present in few subjects. The regression lists follow the subject's links; the initial value
of every record of subject s is s, so a test can tell which subjects were read.
"""
import os
import sys

import numpy as np

ABSENT = np.float32(100000.0)
REGIONS = {"BA": 84, "AAL": 116}
MLREG = np.dtype([("count", "<i4", 4), ("initial", "<f4"), ("constant", "<f4"),
                  ("coef", "<f4", (4, 200)), ("index", "<i4", (4, 200))])
assert MLREG.itemsize == 6424


def causal_path(root, atlas, kind):
    return os.path.join(root, "ZQV", "CausalConnectivity", f"{atlas}Matrix{kind}CConn.dat")


def regression_path(root, atlas):
    return os.path.join(root, "ZQV", "RegressCoefficient", f"{atlas}RegressMatrix.dat")


def links(rng, n, subjects, shared_count, weight):
    """(subjects, n, n, 7) PBCONNPR records: shared links in every subject, a sparse background."""
    records = np.zeros((subjects, n, n, 7), np.float32)
    records[..., 4:7] = ABSENT
    shared = rng.choice(n * n, size=shared_count, replace=False)
    for s in range(subjects):
        present = np.zeros(n * n, bool)
        present[shared] = True
        present[rng.random(n * n) < 0.02] = True
        flat = records[s].reshape(n * n, 7)
        count = int(present.sum())
        flat[present, 0] = weight + 0.05 * rng.standard_normal(count)
        flat[present, 4] = rng.uniform(1e-4, 0.01, count)
        flat[present, 6] = rng.uniform(1.0, 2.0, count)
    return records


def regression(rng, synch, asynch, n, subjects):
    records = np.zeros((subjects, n), MLREG)
    for s in range(subjects):
        for kind, matrices in ((0, synch), (1, asynch)):
            present = matrices[s, :, :, 4] != ABSENT  # [from, to]
            for r in range(n):
                sources = np.nonzero(present[:, r])[0][:200]
                targets = np.nonzero(present[r, :])[0][:200]
                rec = records[s, r]
                rec["count"][kind] = len(sources)
                rec["index"][kind, :len(sources)] = sources
                rec["coef"][kind, :len(sources)] = rng.uniform(0.02, 0.2, len(sources))
                rec["count"][2 + kind] = len(targets)
                rec["index"][2 + kind, :len(targets)] = targets
        records[s]["initial"] = s + 1
        records[s]["constant"] = rng.uniform(0.0, 0.5, n)
    return records


def write(root, atlas, subjects, seed):
    n = REGIONS[atlas]
    rng = np.random.default_rng(seed)
    synch = links(rng, n, subjects, 3 * n, 0.4)
    asynch = links(rng, n, subjects, n, 0.3)
    for kind, records in (("Synch", synch), ("Asynch", asynch)):
        os.makedirs(os.path.dirname(causal_path(root, atlas, kind)), exist_ok=True)
        records.tofile(causal_path(root, atlas, kind))
    os.makedirs(os.path.dirname(regression_path(root, atlas)), exist_ok=True)
    regression(rng, synch, asynch, n, subjects).tofile(regression_path(root, atlas))


def merge(root, atlas, sizes, group, out):
    n = REGIONS[atlas]
    first = sum(sizes[:group - 1])
    count = sizes[group - 1]
    synch = np.fromfile(causal_path(root, atlas, "Synch"), np.float32).reshape(-1, n, n, 7)[first:first + count].copy()
    asynch = np.fromfile(causal_path(root, atlas, "Asynch"), np.float32).reshape(-1, n, n, 7)[first:first + count]
    linked = asynch[..., 4] != ABSENT
    synch[..., 4][linked] = asynch[..., 4][linked]
    synch[..., 0][linked] = -asynch[..., 0][linked]
    synch.tofile(out)


def fail(text):
    print(text)
    sys.exit(1)


def counts(workbook, root, atlas, subjects, kind):
    import openpyxl
    n = REGIONS[atlas]
    expected = np.fromfile(regression_path(root, atlas), MLREG)[:subjects * n]["count"][:, kind].reshape(subjects, n)
    rows = list(openpyxl.load_workbook(workbook, read_only=True)["Regions"].iter_rows(values_only=True))
    if list(rows[0]) != ["Subject"] + [f"Region {r}" for r in range(1, n + 1)]:
        fail(f"heading {rows[0][:4]} ...")
    if len(rows) != subjects + 1:
        fail(f"{len(rows) - 1} subject rows, not {subjects}")
    for s in range(subjects):
        if list(rows[s + 1][1:]) != [float(v) for v in expected[s]]:
            fail(f"subject {s + 1}: {rows[s + 1][1:6]} ... against {expected[s][:5]} ...")
    print("ok")


def table(workbook, table_file, n):
    import openpyxl
    side = n + 2
    expected = np.fromfile(table_file, np.float32).reshape(side, side)
    rows = list(openpyxl.load_workbook(workbook, read_only=True)["Nodal degree test"].iter_rows(values_only=True))
    if list(rows[0]) != [f"Region {r}" for r in range(1, n + 1)] + ["Node value", "Region"]:
        fail(f"heading {rows[0][:3]} ... {rows[0][-2:]}")
    if len(rows) != side + 1:
        fail(f"{len(rows) - 1} rows, not {side}")
    # The cells hold the float32 values in decimal: read back as float32 they are those values.
    got = np.array([[float(v) for v in row] for row in rows[1:]], np.float64).astype(np.float32)
    if not np.array_equal(got, expected):
        i, j = np.argwhere(got != expected)[0]
        fail(f"cell ({i}, {j}): {got[i, j]} against {expected[i, j]}")
    if not (expected[:n, :n] != 0).any():
        fail("the table holds no significant link: the check would prove nothing")
    print("ok")


def main(argv):
    command = argv[1]
    if command == "write":
        write(argv[2], argv[3], int(argv[4]), int(argv[5]))
    elif command == "merge":
        merge(argv[2], argv[3], [int(v) for v in argv[4:8]], int(argv[8]), argv[9])
    elif command == "counts":
        counts(argv[2], argv[3], argv[4], int(argv[5]), int(argv[6]))
    elif command == "table":
        table(argv[2], argv[3], int(argv[4]))
    else:
        fail(f"unknown command {command}")


if __name__ == "__main__":
    main(sys.argv)
