"""The regression-coefficient job of the Olvessa dialog (command 32808, "AAL", "Obtain Regress
Coefficient") as a careful numpy user writes it, for pipeline_reference.py:

  * both AAL causal connectivity files of the data root read whole (np.fromfile);
  * every subject's input and output lists: per subject and kind, the connections whose p value
    passes the false-discovery-rate threshold (Benjamini-Hochberg over the subject's p values, the
    dialog's default correction at alpha 0.05) give the degree matrices; each region's lists are its
    positive entries above the lists' thresholds, largest first (olvessa_reference.py);
  * per subject: nibabel load of the float32 series and the labels, the preparation, the region
    means by np.add.reduceat and float64 lstsq per region and pass, dropping negative inputs for at
    most 20 passes (olvessa_reference.py);
  * the records written in the job's layout (n records of 6424 bytes per subject).

The check is the sum of the first subject's constants and list 0 and 1 coefficients.
"""
import os
import sys

import nibabel
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
from olvessa_reference import Regions, fit_models, input_lists  # noqa: E402

N = 116
ALPHA = np.float32(0.05)
ABSENT = np.float32(100000.0)
PAIR = np.dtype([("weight", "<f4"), ("set1", "<f4"), ("weight2", "<f4"), ("set2", "<f4"),
                 ("p", "<f4"), ("p2", "<f4"), ("distance", "<f4")])
RECORD = np.dtype([("count", "<i4", 4), ("initial", "<f4"), ("constant", "<f4"),
                   ("coef", "<f4", (4, 200)), ("index", "<i4", (4, 200))])


def causal_files(root):
    folder = os.path.join(root, "ZQV", "CausalConnectivity")
    return os.path.join(folder, "AALMatrixSynchCConn.dat"), os.path.join(folder, "AALMatrixAsynchCConn.dat")


def regression_file(root, peer):
    return os.path.join(root, "peer" if peer else os.path.join("ZQV", "RegressCoefficient"), "AALRegressMatrix.dat")


def degree(pairs):
    """One subject's n x n degree matrix (row = source region) of its FDR-passing connections."""
    p = pairs["p"]
    present = p != ABSENT
    values = np.sort(p[present])
    threshold = np.float32(-1)
    if values.size:
        ranks = np.arange(1, values.size + 1)
        passing = np.flatnonzero(values.astype(np.float64) <= np.float64(ALPHA) * ranks / values.size)
        if passing.size:
            threshold = values[passing[-1]]
    return np.where(present & (p <= threshold), pairs["weight"], np.float32(0)).reshape(N, N)


def encoding(synchronous, asynchronous):
    return input_lists(degree(synchronous), degree(asynchronous))


def model(x, regions, lists):
    """One subject's records in the job's layout."""
    fit, fitted, outputs = fit_models(x, regions, lists)
    records = np.zeros(N, dtype=RECORD)
    for r in range(N):
        c0, c1 = len(fitted[r][0]), len(fitted[r][1])
        records[r]["constant"] = fit[r][0]
        records[r]["coef"][0][:c0] = fit[r][1:1 + c0]
        records[r]["coef"][1][:c1] = fit[r][1 + c0:]
        for k, indexes in enumerate((fitted[r][0], fitted[r][1], outputs[r][0], outputs[r][1])):
            records[r]["count"][k] = len(indexes)
            records[r]["index"][k][:len(indexes)] = indexes
    return records


def check_of(records):
    """The sum of one subject's constants and list 0 and 1 coefficients (of either side's records)."""
    total = 0.0
    for record in records:
        c0, c1 = int(record["count"][0]), int(record["count"][1])
        total += float(record["constant"]) + float(np.sum(record["coef"][0][:c0], dtype=np.float64)) + \
            float(np.sum(record["coef"][1][:c1], dtype=np.float64))
    return total


def run(study, root, subjects):
    """The whole job; returns the check."""
    synchronous_file, asynchronous_file = causal_files(root)
    synchronous = np.fromfile(synchronous_file, dtype=PAIR).reshape(-1, N * N)
    asynchronous = np.fromfile(asynchronous_file, dtype=PAIR).reshape(-1, N * N)
    all_lists = [encoding(synchronous[s], asynchronous[s]) for s in range(subjects)]
    out = regression_file(root, peer=True)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    check = 0.0
    with open(out, "wb") as written:
        for s in range(subjects):
            folder = os.path.join(study, f"Sub{s + 1:02d}")
            series = np.asarray(nibabel.load(os.path.join(folder, "W4D_rest.nii")).dataobj, dtype=np.float32)
            labels = np.asarray(nibabel.load(os.path.join(folder, "WAAL.nii")).dataobj).astype(np.int64)
            x = np.ascontiguousarray(series.T.reshape(series.shape[3], -1))  # time x voxels, x fastest
            records = model(x, Regions(labels.T.reshape(-1), N), all_lists[s])
            records.tofile(written)
            if s == 0:
                check = check_of(records)
    return check
