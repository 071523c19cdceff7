"""The regression-coefficient job of the Olvessa dialog (command 32808, "AAL", "Obtain Regress
Coefficient") as a careful numpy user writes it, for pipeline_reference.py:

  * both AAL causal connectivity files of the data root read whole (np.fromfile);
  * every subject's input and output lists: per subject and kind, the connections whose p value
    passes the false-discovery-rate threshold (Benjamini-Hochberg over the subject's p values, the
    dialog's default correction at alpha 0.05) give the degree matrices; each region's lists are its
    positive entries above the lists' thresholds, largest first (model_reference.py's encoding);
  * per subject: nibabel load of the float32 series and the labels, the preparation, the region
    means by np.add.reduceat and float64 lstsq per region and pass, dropping negative inputs for at
    most 20 passes (model_reference.py's construction);
  * the records written in the job's layout (n records of 6424 bytes per subject).

The check is the sum of the first subject's constants and list 0 and 1 coefficients.
"""
import os

import nibabel
import numpy as np

N = 116
ALPHA = np.float32(0.05)
THRESHOLDS = (0.1, 0.05, 0.1, 0.05)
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
    matrices = []
    for pairs in (synchronous, asynchronous):
        matrices.append(degree(pairs))
    ordered = (matrices[0].T, matrices[1].T, matrices[0], matrices[1])  # inputs: row = receiving region
    lists = []
    for i in range(N):
        row_lists = []
        for k, matrix in enumerate(ordered):
            row = matrix[i]
            js = np.flatnonzero(row > 0)
            js = js[np.argsort(-row[js], kind="stable")]
            row_lists.append([int(j) for j in js if float(row[j]) > THRESHOLDS[k]])
        lists.append(row_lists)
    return lists


def prepare(x):
    smallest = float(x.min())
    minimum = np.trunc(smallest) if smallest < 10000 else 10000.0
    x += np.float32(abs(minimum))
    largest = float(x.max())
    maximum = np.trunc(largest) if largest > 0 else 0.0
    x[...] = (x.astype(np.float64) / (maximum + 1e-8)).astype(np.float32)


class Regions:
    """Each region's voxels of a label volume, in scan order, for np.add.reduceat."""

    def __init__(self, labels):
        labelled = np.flatnonzero((labels > 0) & (labels <= N))
        self.order = labelled[np.argsort(labels[labelled], kind="stable")]
        self.counts = np.bincount(labels[self.order], minlength=N + 1)[1:]
        self.starts = np.concatenate(([0], np.cumsum(self.counts)[:-1]))
        self.present = self.counts > 0

    def means(self, x):
        sums = np.zeros((x.shape[0], N))
        sums[:, self.present] = np.add.reduceat(x[:, self.order].astype(np.float64), self.starts[self.present], axis=1)
        return sums / (self.counts + 1e-8)


def model(x, regions, lists):
    nt = x.shape[0]
    inputs = [[list(lists[r][0]), list(lists[r][1])] for r in range(N)]
    means = None
    unchanged = False
    for _ in range(20):
        # Once a preparation leaves minimum 0 and maximum 1 the next ones change nothing.
        if means is None or not unchanged:
            prepare(x)
            unchanged = -1 < float(x.min()) < 1 and 1 <= float(x.max()) < 2
            means = regions.means(x)
        samples = means[:-1]
        fit = []
        for r in range(N):
            columns = np.hstack([np.ones((nt - 1, 1)), samples[:, inputs[r][0]], -samples[:, inputs[r][1]]])
            fit.append(np.linalg.lstsq(columns, means[1:, r], rcond=None)[0])
        fitted = [[list(a), list(b)] for a, b in inputs]
        negatives = 0
        for r in range(N):
            c0 = len(inputs[r][0])
            for k, coefficients in enumerate((fit[r][1:1 + c0], fit[r][1 + c0:])):
                coefficients = coefficients.astype(np.float32)
                negative = int(np.count_nonzero(coefficients < 0))
                negatives += negative
                if negative:
                    inputs[r][k] = [j for j, c in zip(inputs[r][k], coefficients) if c > 0]
        if negatives == 0:
            break
    records = np.zeros(N, dtype=RECORD)
    outputs = [[[], []] for _ in range(N)]
    for i in range(N):
        for k in (0, 1):
            for s in fitted[i][k]:
                outputs[s][k].append(i)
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
            records = model(x, Regions(labels.T.reshape(-1)), all_lists[s])
            records.tofile(written)
            if s == 0:
                check = check_of(records)
    return check
