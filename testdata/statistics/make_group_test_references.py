#!/usr/bin/python3
"""Writes the reference values of the two-sample, three-group and corrected region tests.

Run with Debian's Python (python3-scipy, python3-numpy, python3-statsmodels):
    /usr/bin/python3 testdata/statistics/make_group_test_references.py
It rewrites two_sample_tests.csv, three_group_tests.csv and region_corrections.csv next to this
script. Samples are written with repr() of float32 values, so the tests read exactly the numbers
scipy saw.

two_sample_tests.csv: samples A and B (space-separated), scipy.stats.ttest_ind with equal and
unequal variances (statistic and p; Welch's degrees of freedom by the Welch-Satterthwaite formula, the
one scipy uses inside its p value), scipy.stats.levene(center="mean") statistic and p, and the
permutation p of the test's draw rule (make_reference_values.permutation_p, itself checked against
scipy's exact permutation distribution), which decides between Welch's t and no statistic when Levene
rejects equal variances.
three_group_tests.csv: three samples, scipy.stats.levene(center="mean") and scipy.stats.f_oneway.
region_corrections.csv: p value sets with statsmodels' multipletests rejections (bonferroni,
fdr_bh) at the level given; '-' stands for an empty set.
"""
import os

import numpy as np
from scipy import stats
from statsmodels.stats.multitest import multipletests

from make_reference_values import permutation_p

HERE = os.path.dirname(os.path.abspath(__file__))
rng = np.random.default_rng(20240611)


def f32(values):
    return [float(np.float32(v)) for v in values]


def joined(values):
    return " ".join(repr(v) for v in values)


def write(name, header, rows):
    with open(os.path.join(HERE, name), "w") as f:
        f.write(",".join(header) + "\n")
        for row in rows:
            f.write(",".join(v if isinstance(v, str) else repr(float(v)) for v in row) + "\n")


def welch_df(a, b):
    va, vb = np.var(a, ddof=1) / len(a), np.var(b, ddof=1) / len(b)
    return (va + vb) ** 2 / (va ** 2 / (len(a) - 1) + vb ** 2 / (len(b) - 1))


def two_sample():
    cases = [
        (5, 5, 0.0, 1.0, 1.0),
        (8, 6, 0.7, 1.0, 1.2),
        (10, 10, 2.0, 0.5, 4.0),
        (12, 7, -1.0, 3.0, 0.3),
        (20, 20, 0.2, 1.0, 1.0),
        (4, 9, 5.0, 0.1, 2.0),
    ]
    # Groups whose values differ by thousandths, and groups on a baseline of 1000: no statistic may
    # depend on the data's scale. They draw from their own generator, so the rows above stay as they are.
    scaled = np.random.default_rng(19)
    draws = [(m_a, m_b, rng.normal(shift, sd_a, m_a), rng.normal(0.0, sd_b, m_b))
             for m_a, m_b, shift, sd_a, sd_b in cases]
    draws += [(m_a, m_b, base + scale * scaled.normal(shift, sd_a, m_a), base + scale * scaled.normal(0.0, sd_b, m_b))
              for m_a, m_b, base, scale, shift, sd_a, sd_b in [
                  (5, 5, 0.0, 1e-3, 3.0, 0.3, 2.0),
                  (6, 9, 0.0, 1e-3, 1.0, 1.0, 0.2),
                  (8, 8, 1000.0, 1.0, 0.8, 0.2, 1.5),
              ]]
    rows = []
    for m_a, m_b, a, b in draws:
        a, b = f32(a), f32(b)
        pooled = stats.ttest_ind(a, b, equal_var=True)
        welch = stats.ttest_ind(a, b, equal_var=False)
        levene = stats.levene(a, b, center="mean")
        relabelled = permutation_p(a, b, np.mean(a), np.mean(b))
        rows.append((joined(a), joined(b), pooled.statistic, pooled.pvalue, welch.statistic, welch.pvalue,
                     welch_df(a, b), levene.statistic, levene.pvalue, relabelled))
    return rows


def three_group():
    cases = [
        ((4, 5, 6), (0.0, 0.0, 0.0), (1.0, 1.0, 1.0)),
        ((6, 6, 6), (1.0, 0.0, -1.0), (1.0, 1.0, 1.0)),
        ((10, 8, 5), (0.3, 0.2, 2.0), (0.5, 2.0, 1.0)),
        ((20, 20, 20), (0.0, 0.1, 0.5), (1.0, 1.0, 3.0)),
        ((3, 3, 3), (2.0, 2.5, 0.0), (0.2, 0.2, 0.2)),
    ]
    # Groups near 1e4 whose means differ by a fraction of their spread (their own generator).
    scaled = np.random.default_rng(1904)
    draws = [[rng.normal(m, s, n) for n, m, s in zip(sizes, means, sds)] for sizes, means, sds in cases]
    draws += [[scaled.normal(m, s, n) for n, m, s in zip(sizes, means, sds)] for sizes, means, sds in [
        ((6, 7, 8), (10000.0, 10000.1, 10000.2), (1.0, 1.0, 1.0)),
        ((10, 10, 10), (9999.0, 10001.0, 10000.0), (2.0, 3.0, 2.5)),
        ((12, 12, 12), (10000.0, 10000.0, 10000.0), (1.0, 1.0, 1.0)),
    ]]
    rows = []
    for raw in draws:
        groups = [f32(g) for g in raw]
        levene = stats.levene(*groups, center="mean")
        anova = stats.f_oneway(*groups)
        rows.append(tuple(joined(g) for g in groups) + (levene.statistic, levene.pvalue, anova.statistic,
                                                        anova.pvalue))
    return rows


def corrections():
    sets = [
        [],
        [0.2, 0.01, 0.035, 0.03],
        [0.5, 0.7, 0.9, 0.06],
        [0.0, 0.3, 0.8],
        [0.001, 0.002, 0.004, 0.02, 0.04, 0.3, 0.9, 1.0],
        [0.049, 0.051, 1.0, 1.0, 0.5],
    ]
    rows = []
    for method, name in [(0, "bonferroni"), (1, "fdr_bh")]:
        for alpha in [0.05, 0.1]:
            for p in sets:
                p32 = f32(p)
                rejected = multipletests(p32, alpha, name)[0] if p32 else []
                rows.append((str(method), repr(alpha), joined(p32) if p32 else "-",
                             joined([1.0 if r else 0.0 for r in rejected]) if p32 else "-"))
    return rows


write("two_sample_tests.csv", ["a", "b", "pooled_t", "pooled_p", "welch_t", "welch_p", "welch_df", "levene_f",
                               "levene_p", "permutation_p"], two_sample())
write("three_group_tests.csv", ["g1", "g2", "g3", "levene_w", "levene_p", "anova_f", "anova_p"], three_group())
write("region_corrections.csv", ["method", "alpha", "p", "rejected"], corrections())
