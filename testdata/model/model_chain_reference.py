"""Reference for the network model's construction, written from its published steps with numpy.

Input (float64 file, argv[1]): n, S, nx * ny * nz, nt, alpha, then per region its voxel count and
the voxels' offsets into one volume (list order), then per subject the synchronous and the
asynchronous causal matrices (n x n weights, then n x n p values, row = source region) and the
float32 series (nt volumes, storage order).

Steps: the uncorrected degree matrices (weight where p <= alpha), the four lists of every region
(positive entries in column order), the descending exchange sort, the cuts (> 0.1 for the
synchronous lists, > 0.05 for the asynchronous ones, float compared in double), then per subject
up to 20 passes of: the data preparation (running truncated minimum from 10000, its absolute value
added, running truncated maximum from 0, division by maximum + 1e-8 in extended precision), the
region means, numpy.linalg.lstsq of m_r(t + 1) on [1, m_j(t) (list 0), -m_a(t) (list 1)], and the
pruning of lists with negative coefficients; finally the output lists.

Output (float64 file, argv[2]): per subject and region: the four counts, the initial value, the
constant, then list 0 (index, coefficient) pairs, list 1 pairs, list 2 indexes, list 3 indexes.
"""
import sys

import numpy as np

THRESHOLDS = (0.1, 0.05, 0.1, 0.05)


def exchange_sort(indexes, values):
    indexes, values = list(indexes), list(values)
    for p in range(len(values) - 1):
        for q in range(p + 1, len(values)):
            if values[q] > values[p]:
                values[p], values[q] = values[q], values[p]
                indexes[p], indexes[q] = indexes[q], indexes[p]
    return indexes, values


def listed_row(row):
    js = [j for j in range(len(row)) if row[j] > 0]
    return js, [row[j] for j in js]


def encoding_lists(degree, n):
    """degree: four n x n float32 matrices (rows = the listed region). Returns lists[i][k]."""
    lists = []
    for i in range(n):
        record = []
        for k in range(4):
            idx, val = exchange_sort(*listed_row(degree[k][i]))
            kept = [(j, v) for j, v in zip(idx, val)]
            cut = []
            for j, v in kept:
                if float(v) > THRESHOLDS[k]:
                    cut.append((j, v))
                else:
                    break
            record.append(cut)
        lists.append(record)
    return lists


def prepare(values):
    minimum = 10000
    for v in values:
        if v < minimum:
            minimum = int(v)
    values = (values + np.float32(abs(minimum))).astype(np.float32)
    maximum = 0
    for v in values:
        if v > maximum:
            maximum = int(v)
    divisor = np.longdouble(maximum) + np.longdouble(1e-8)
    return (values.astype(np.longdouble) / divisor).astype(np.float32)


def region_means(series, regions, volume, nt):
    means = np.zeros((len(regions), nt))
    for r, voxels in enumerate(regions):
        for t in range(nt):
            s = 0.0
            for v in voxels:
                s += float(series[t * volume + v])
            means[r, t] = s / (len(voxels) + 1e-8)
    return means


def regress(means, inputs, nt):
    n = means.shape[0]
    samples = nt - 1
    result = []
    for r in range(n):
        columns = [np.ones(samples)]
        columns += [means[j, :samples] for j in inputs[r][0]]
        columns += [-means[a, :samples] for a in inputs[r][1]]
        x = np.stack(columns, axis=1)
        y = means[r, 1:]
        solution = np.linalg.lstsq(x, y, rcond=None)[0]
        c0 = len(inputs[r][0])
        result.append((solution[0], list(solution[1:1 + c0]), list(solution[1 + c0:]),
                       means[r].sum() / ((nt - 1) + 1.0)))
    return result


def model_of_subject(series, regions, volume, nt, lists):
    n = len(regions)
    inputs = [[[j for j, _ in lists[r][0]], [j for j, _ in lists[r][1]]] for r in range(n)]
    for _ in range(20):
        series = prepare(series)
        fit = regress(region_means(series, regions, volume, nt), inputs, nt)
        fitted = [[list(inputs[r][0]), list(inputs[r][1])] for r in range(n)]
        negatives = 0
        for r in range(n):
            for k in (0, 1):
                coefficients = [np.float32(c) for c in fit[r][1 + k]]
                negative = sum(1 for c in coefficients if c < 0)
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


def main():
    data = np.fromfile(sys.argv[1], dtype=np.float64)
    at = 0

    def take(count):
        nonlocal at
        chunk = data[at:at + count]
        at += count
        return chunk

    n, subjects, volume, nt = (int(v) for v in take(4))
    alpha = np.float32(take(1)[0])
    regions = []
    for _ in range(n):
        count = int(take(1)[0])
        regions.append([int(v) for v in take(count)])
    out = []
    for _ in range(subjects):
        causal = []
        for _kind in range(2):
            w = take(n * n).astype(np.float32).reshape(n, n)
            p = take(n * n).astype(np.float32).reshape(n, n)
            causal.append(np.where(p <= alpha, w, np.float32(0)))  # no correction
        series = take(volume * nt).astype(np.float32)
        # Lists 0 and 1: row i = connections into i; lists 2 and 3: row i = connections from i.
        degree = [causal[0].T, causal[1].T, causal[0], causal[1]]
        lists = encoding_lists(degree, n)
        fit, fitted, outputs = model_of_subject(series, regions, volume, nt, lists)
        for r in range(n):
            out += [len(fitted[r][0]), len(fitted[r][1]), len(outputs[r][0]), len(outputs[r][1])]
            out += [fit[r][3], fit[r][0]]
            for k in (0, 1):
                for j, c in zip(fitted[r][k], fit[r][1 + k]):
                    out += [j, c]
            out += outputs[r][0] + outputs[r][1]
    np.asarray(out, dtype=np.float64).tofile(sys.argv[2])


if __name__ == "__main__":
    main()
