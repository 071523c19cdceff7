#!/usr/bin/python3
"""Writes the reference values the statistics tests compare against.

Run with Debian's Python (python3-scipy, python3-numpy):
    /usr/bin/python3 testdata/statistics/make_reference_values.py
It rewrites the .csv files next to this script. Every value comes from scipy except the
permutation p values, which follow the published draw rule of the two-sample permutation test with
the Windows C run-time generator (x = x * 214013 + 2531011, output (x >> 16) & 0x7FFF, seed 1000)
and float32 arithmetic, and are cross-checked against scipy's exact permutation distribution.
"""
import itertools
import os

import numpy as np
from scipy import special, stats

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, header, rows):
    with open(os.path.join(HERE, name), "w") as f:
        f.write(",".join(header) + "\n")
        for row in rows:
            f.write(",".join(repr(float(v)) if not isinstance(v, str) else v for v in row) + "\n")


def t_table():
    rows = []
    for df in [1, 2, 3, 5, 10, 17.3, 30, 228, 1000, 10000]:
        for t in [-2.0, 1e-6, 0.5, 1.0, 2.0, 3.5, 5.0, 10.0, 31.18, 50.0]:
            rows.append((t, df, 2.0 * stats.t.sf(abs(t), df)))
    return rows


def f_table():
    rows = []
    for d1, d2 in [(1, 1), (1, 10), (2, 10), (2, 57), (3, 57), (2, 1000), (10, 5), (100, 200), (1, 5000),
                   (100000, 100000)]:
        for F in [0.1, 1.0, 2.5, 4.0, 10.0, 100.0]:
            F32 = float(np.float32(F))
            rows.append((F32, d1, d2, stats.f.sf(F32, d1, d2)))
    return rows


def beta_table():
    rows = []
    for a, b in [(0.5, 0.5), (1, 1), (2, 3), (5, 0.5), (0.5, 5), (50, 0.5), (114, 0.5), (0.5, 50),
                 (500, 500), (5000, 0.5), (1.5, 28.5)]:
        for x in [0.001, 0.1, 0.5, 0.9, 0.999]:
            rows.append((x, a, b, special.betainc(a, b, x)))
    return rows


def gamma_table():
    return [(x, special.gammaln(x)) for x in [0.25, 0.5, 1.0, 1.5, 2.0, 5.0, 10.5, 114.0, 5000.0, 1e5]]


def inverse_beta_table():
    rows = []
    for a, b in [(1, 1), (2, 3), (5, 0.5), (0.5, 5), (10, 10), (3, 30)]:
        for p in [0.01, 0.25, 0.5, 0.9]:
            rows.append((p, a, b, special.betaincinv(a, b, p)))
    return rows


def complete_beta_table():
    return [(a, b, special.beta(a, b)) for a, b in [(1, 1), (2, 3), (3, 2), (1.5, 2.5), (4, 7), (2.5, 1.0)]]


class WindowsRand:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


def float_mean(values):
    s = np.float32(0.0)
    for v in values:
        s = np.float32(s + np.float32(v))
    return np.float32(s / np.float32(len(values)))


def permutation_p(group1, group2, mean1, mean2):
    size1, size2 = len(group1), len(group2)
    n = size1 + size2
    pool = [np.float32(v) for v in list(group1) + list(group2)]
    bound = [np.float32(l / (n + 1e-6)) for l in range(n + 1)]
    observed = np.float32(abs(np.float32(np.float32(mean1) - np.float32(mean2))))
    rng = WindowsRand(1000)
    count = 0
    for _ in range(5000):
        taken = [False] * n
        draw1 = []
        while len(draw1) < size1:
            u = np.float32(rng.next() / 32768.0)
            l = next(k for k in range(n) if bound[k] <= u < bound[k + 1])
            if taken[l]:
                continue
            taken[l] = True
            draw1.append(pool[l])
        draw2 = [pool[l] for l in range(n) if not taken[l]]
        d = np.float32(abs(np.float32(float_mean(draw1) - float_mean(draw2))))
        if d >= observed:
            count += 1
    return float(np.float32(count / (5000 + 1e-6)))


def exact_permutation_p(group1, group2):
    pool = np.array(list(group1) + list(group2), dtype=np.float64)
    n, size1 = len(pool), len(group1)
    observed = abs(np.mean(group1) - np.mean(group2))
    hits = total = 0
    for chosen in itertools.combinations(range(n), size1):
        mask = np.zeros(n, dtype=bool)
        mask[list(chosen)] = True
        d = abs(pool[mask].mean() - pool[~mask].mean())
        hits += d >= observed - 1e-12
        total += 1
    return hits / total


def permutation_table():
    rng = np.random.default_rng(20240611)
    rows = []
    for size1, size2, shift in [(5, 5, 0.0), (6, 4, 1.0), (3, 9, 0.5), (8, 8, 0.8), (12, 7, 0.3), (4, 4, 3.0)]:
        g1 = rng.normal(0.0, 1.0, size1).astype(np.float32)
        g2 = rng.normal(shift, 1.0, size2).astype(np.float32)
        m1, m2 = float(np.mean(g1.astype(np.float64))), float(np.mean(g2.astype(np.float64)))
        p = permutation_p(g1, g2, m1, m2)
        exact = exact_permutation_p(g1.astype(np.float64), g2.astype(np.float64))
        # The 5000 relabellings estimate the exact permutation p; a wide gap means a wrong rule.
        assert abs(p - exact) < 4.0 * np.sqrt(max(exact * (1 - exact), 1e-4) / 5000) + 1e-3, (p, exact)
        rows.append((" ".join(repr(float(v)) for v in g1), " ".join(repr(float(v)) for v in g2), m1, m2, p, exact))
    return rows


def correction_table():
    from statsmodels.stats.multitest import multipletests
    rng = np.random.default_rng(7)
    sets = [
        [0.2, 0.01, 0.035, 0.03],
        [],
        [0.2, 0.5, 0.9, 0.06],
        [0.0, 0.3, 0.004, 0.8],
        [0.001, 0.001, 0.002, 0.5, 0.7],
        list(np.concatenate([rng.uniform(0, 1, 40), rng.uniform(0, 0.003, 10)])),
        list(rng.uniform(0, 0.02, 30)),
    ]
    rows = []
    for values in sets:
        values = [float(np.float32(v)) for v in values]
        for method, code in [("bonferroni", 0), ("fdr_bh", 1)]:
            for alpha in [0.05, 0.01]:
                a32 = float(np.float32(alpha))
                reject = multipletests(values, a32, method)[0] if values else []
                rows.append((str(code), a32, " ".join(repr(v) for v in values) or "-",
                             " ".join(str(int(r)) for r in reject) or "-"))
    return rows


def group_t_table():
    # Four groups of one 3 x 3 connection matrix per subject; the weights of every subject and cell,
    # and scipy's one-sample t and two-sided p per group and cell (nan where the group is too small).
    rng = np.random.default_rng(11)
    sizes = [5, 7, 1, 4]
    n = 3
    rows = []
    weights = rng.normal(0.3, 0.5, (sum(sizes), n * n)).astype(np.float32)
    weights[:, 4] = 0.0  # a cell no subject kept
    first = 0
    for g, size in enumerate(sizes):
        block = weights[first:first + size].astype(np.float64)
        for u in range(n * n):
            if size >= 2 and np.any(block[:, u] != 0):
                res = stats.ttest_1samp(block[:, u], 0.0)
                t, p = res.statistic, res.pvalue
            else:
                t, p = float("nan"), float("nan")
            rows.append((str(g), str(u), t, p))
        first += size
    write("group_t_weights.csv", ["subject"] + ["w%d" % u for u in range(n * n)],
          [(str(s),) + tuple(float(v) for v in weights[s]) for s in range(sum(sizes))])
    return rows


def main():
    write("t_p_values.csv", ["t", "df", "p_two_sided"], t_table())
    write("f_p_values.csv", ["F", "df1", "df2", "p_upper"], f_table())
    write("incomplete_beta.csv", ["x", "a", "b", "I"], beta_table())
    write("log_gamma.csv", ["x", "lngamma"], gamma_table())
    write("inverse_incomplete_beta.csv", ["p", "a", "b", "x"], inverse_beta_table())
    write("complete_beta.csv", ["a", "b", "B"], complete_beta_table())
    write("corrected_thresholds.csv", ["method", "alpha", "p_values", "rejected"], correction_table())
    write("group_t_values.csv", ["group", "cell", "t", "p"], group_t_table())
    write("permutation_p_values.csv", ["group1", "group2", "mean1", "mean2", "p", "exact_p"], permutation_table())


if __name__ == "__main__":
    main()
