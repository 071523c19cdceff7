"""The network model's construction as a careful numpy user writes it, shared by the model
benchmark's peer (model_reference.py) and the regression job's peer (../batch/model_job_reference.py).

* `input_lists`: each region's lists from the synchronous and asynchronous degree matrices (row =
  source region): its positive entries above the lists' thresholds, largest first;
* `prepare`: the series shifted by its truncated minimum and divided by its truncated maximum;
* `Regions.means`: the region means by np.add.reduceat over each region's voxels in scan order;
* `fit_models`: float64 lstsq per region and pass, dropping negative inputs for at most 20 passes.
"""
import numpy as np

THRESHOLDS = (0.1, 0.05, 0.1, 0.05)


def input_lists(synchronous, asynchronous):
    """Per region, its four lists: synchronous and asynchronous inputs, then outputs."""
    matrices = (synchronous.T, asynchronous.T, synchronous, asynchronous)  # inputs: row = receiving region
    lists = []
    for i in range(synchronous.shape[0]):
        row_lists = []
        for k, matrix in enumerate(matrices):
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
    """Each region 1..n of a label volume (flat, scan order), for np.add.reduceat."""

    def __init__(self, labels, n):
        self.n = n
        labelled = np.flatnonzero((labels > 0) & (labels <= n))
        self.order = labelled[np.argsort(labels[labelled], kind="stable")]
        self.counts = np.bincount(labels[self.order], minlength=n + 1)[1:]
        self.starts = np.concatenate(([0], np.cumsum(self.counts)[:-1]))
        self.present = self.counts > 0

    def means(self, x):
        sums = np.zeros((x.shape[0], self.n))
        sums[:, self.present] = np.add.reduceat(x[:, self.order].astype(np.float64), self.starts[self.present], axis=1)
        return sums / (self.counts + 1e-8)


def fit_models(x, regions, lists):
    """Every region's model of the series x (time x voxels, changed in place): the last pass's
    coefficients, the input lists they belong to, and each region's output lists."""
    n, nt = regions.n, x.shape[0]
    inputs = [[list(lists[r][0]), list(lists[r][1])] for r in range(n)]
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
        for r in range(n):
            columns = np.hstack([np.ones((nt - 1, 1)), samples[:, inputs[r][0]], -samples[:, inputs[r][1]]])
            fit.append(np.linalg.lstsq(columns, means[1:, r], rcond=None)[0])
        fitted = [[list(a), list(b)] for a, b in inputs]
        negatives = 0
        for r in range(n):
            c0 = len(inputs[r][0])
            for k, coefficients in enumerate((fit[r][1:1 + c0], fit[r][1 + c0:])):
                coefficients = coefficients.astype(np.float32)
                negative = int(np.count_nonzero(coefficients < 0))
                negatives += negative
                if negative:
                    inputs[r][k] = [j for j, c in zip(inputs[r][k], coefficients) if c > 0]
        if negatives == 0:
            break
    outputs = [[[], []] for _ in range(n)]
    for i in range(n):
        for k in (0, 1):
            for s in fitted[i][k]:
                outputs[s][k].append(i)
    return fit, fitted, outputs
