#!/usr/bin/python3
"""Writes the reference cases of the basic task activation test, the region-value analysis of
variance with its permutation gates, and the effective-connectivity tables built on the group tests.

Run with Debian's Python (python3-scipy, python3-numpy, python3-statsmodels):
    /usr/bin/python3 testdata/statistics/make_table_and_gate_references.py
It rewrites basic_task_activation.csv, region_value_anova.csv, group_activation_table.csv and
two_sample_effect_table.csv next to this script. Each file holds lines "key,values" (values
space-separated, repr() of float32 numbers so the tests read exactly what scipy saw).

Statistics come from scipy (ttest_ind, ttest_1samp, levene with center="mean", the t distribution)
and statsmodels (multipletests); the permutation p values follow the draw rule and generator of
make_reference_values.py. Samples are drawn from fixed seeds; the first seed whose samples decide
every branch with a wide margin is taken, and the margins are asserted, so a regenerated file
keeps the cases the tests describe.
"""
import os
import sys

import numpy as np
from scipy import stats
from statsmodels.stats.multitest import multipletests

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from make_reference_values import float_mean, permutation_p  # noqa: E402

ABSENT = 100000.0


def f32(values):
    return [float(np.float32(v)) for v in values]


def joined(values):
    return " ".join(repr(float(v)) for v in values)


def write(name, rows):
    with open(os.path.join(HERE, name), "w") as f:
        f.write("key,values\n")
        for key, values in rows:
            f.write(key + "," + joined(values) + "\n")


def first_seed(draw, accept, limit=20000):
    for seed in range(limit):
        sample = draw(np.random.default_rng(seed))
        if accept(sample):
            return sample
    raise RuntimeError("no seed met the conditions")


# --- The per-region two-sample test (Levene's test chooses pooled t or, by the permutation test,
# Welch's t), with the activation tests' means: sum / (m + 1e-11) and sum / (m + 1e-10). ---

def activation_permutation_p(a, b):
    return permutation_p(a, b, sum(a) / (len(a) + 1e-11), sum(b) / (len(b) + 1e-10))


def two_sample(a, b):
    """Returns (branch, t, p, meanA - meanB) and asserts that every choice is clear-cut."""
    levene_p = stats.levene(a, b, center="mean").pvalue
    assert abs(levene_p - 0.05) > 0.01, levene_p
    difference = float(np.float32(np.mean(a) - np.mean(b)))
    if levene_p > 0.05:
        res = stats.ttest_ind(a, b, equal_var=True)
        return "pooled", res.statistic, res.pvalue, difference
    perm = activation_permutation_p(a, b)
    assert abs(perm - 0.025) > 0.004, perm
    if perm < 0.025:
        res = stats.ttest_ind(a, b, equal_var=False)
        return "welch", res.statistic, res.pvalue, difference
    return "neither", 0.0, 1.0, difference


def kept_values(ts, ps, method, alpha):
    """The t of every test that statsmodels rejects over all tests performed, else 0."""
    if method == 2:
        rejected = [p <= alpha for p in ps]
    else:
        rejected = multipletests(ps, alpha, "bonferroni" if method == 0 else "fdr_bh")[0]
    return [t if r else 0.0 for t, r in zip(ts, rejected)]


def basic_task_activation():
    # Seven task blocks (condition A) and five rest blocks (condition B) of five regions.
    m_a, m_b = 7, 5
    cases = [
        ("pooled", (1.5, 0.5), (0.0, 0.5), lambda b, t, p: b == "pooled" and 0.001 < p < 0.008),
        ("welch", (3.0, 0.1), (-4.0, 3.0), lambda b, t, p: b == "welch" and p < 0.008),
        ("neither", (0.3, 0.1), (0.0, 3.0), lambda b, t, p: b == "neither"),
        ("pooled, not significant", (0.0, 1.0), (0.1, 1.0), lambda b, t, p: b == "pooled" and p > 0.3),
        ("pooled, between the corrections", (0.8, 0.5), (0.0, 0.5),
         lambda b, t, p: b == "pooled" and 0.017 < p < 0.026),
    ]
    rows, ts, ps = [], [], []
    for r, (_, (mean_a, sd_a), (mean_b, sd_b), accept) in enumerate(cases):
        def draw(rng):
            return f32(rng.normal(mean_a, sd_a, m_a)), f32(rng.normal(mean_b, sd_b, m_b))

        def ok(sample):
            try:
                branch, t, p, _ = two_sample(*sample)
            except AssertionError:
                return False
            return accept(branch, t, p)

        a, b = first_seed(draw, ok)
        branch, t, p, difference = two_sample(a, b)
        rows += [("a%d" % r, a), ("b%d" % r, b), ("difference%d" % r, [difference])]
        ts.append(t)
        ps.append(p)
    rows += [("t", ts), ("p", ps)]
    for method in (0, 1, 2):
        rows.append(("kept%d" % method, kept_values(ts, ps, method, 0.05)))
    return rows


# --- Three groups of region values: Levene's test rejects equal variances in regions 0 and 1, so
# the permutation test of each pair decides whether the pair is compared. ---

def post_hoc(a, b):
    """The library's post hoc t (summed squares over n_a + n_b) and its p with n_a + n_b - 1 df."""
    a, b = np.array(a), np.array(b)
    na, nb = len(a), len(b)
    ss = np.sum((a - a.mean()) ** 2) + np.sum((b - b.mean()) ** 2)
    t = (a.mean() - b.mean()) / np.sqrt(ss / (na + nb) * (1.0 / na + 1.0 / nb))
    return t, 2.0 * stats.t.sf(abs(t), na + nb - 1)


PAIRS = [(0, 2), (1, 2), (0, 1)]


def region_value_anova():
    size = 6

    def groups(means, sds):
        return lambda rng: [f32(rng.normal(m, s, size)) for m, s in zip(means, sds)]

    def pair_p(g):
        return [permutation_p(g[a], g[b], float_mean(g[a]), float_mean(g[b])) for a, b in PAIRS]

    def rejected(g):
        return stats.levene(*g, center="mean").pvalue < 0.01

    # Region 0: pairs (1, 3) and (2, 3) both have a permutation p of about 0.03, pair (1, 2) a large one.
    def region0_case(g):
        if not rejected(g):
            return False
        p = pair_p(g)
        return 0.027 <= p[0] <= 0.034 and 0.027 <= p[1] <= 0.045 and p[2] > 0.1

    # Region 1: pair (1, 3) is far from any gate, pair (2, 3) below 0.025.
    def region1_case(g):
        if not rejected(g):
            return False
        p = pair_p(g)
        return p[0] > 0.08 and p[1] < 0.015

    region0 = first_seed(groups((1.0, 1.0, -0.5), (0.3, 0.3, 2.0)), region0_case)
    region1 = first_seed(groups((0.0, 2.0, 0.0), (2.0, 0.3, 0.3)), region1_case)
    rows = []
    for r, g in enumerate([region0, region1]):
        for k in range(3):
            rows.append(("region%d_group%d" % (r, k), g[k]))
        rows.append(("region%d_levene_p" % r, [stats.levene(*g, center="mean").pvalue]))
        rows.append(("region%d_permutation_p" % r, pair_p(g)))
        rows.append(("region%d_post_hoc_t" % r, [post_hoc(g[a], g[b])[0] for a, b in PAIRS]))
        rows.append(("region%d_post_hoc_p" % r, [post_hoc(g[a], g[b])[1] for a, b in PAIRS]))
    return rows


# --- GrouptTSTestActivEfCOut: a one-sample test of the activation values of groups one, two and
# four, and the first group's one-sample test of its kept connection weights. ---

def connection_stack(rng, subjects, n, means, sd, dropped, absent):
    """Weights and synchronous p values of `subjects` n x n matrices: p 0.001 except the
    (subject, cell) pairs in `dropped` (p 0.2, not kept at 0.05) and the cells in `absent`."""
    weights = np.zeros((subjects, n * n))
    ps = np.full((subjects, n * n), 0.001)
    for s in range(subjects):
        weights[s] = f32(rng.normal(means, sd))
        for u in absent:
            ps[s, u] = ABSENT
    for s, u in dropped:
        ps[s, u] = 0.2
    ps = np.array([f32(row) for row in ps])
    return weights, ps


def group_slot(weights, ps, first, size, alpha):
    """The group's one-sample t of the kept weights (p <= 0.05 kept) where p <= alpha, else 0;
    cells nobody kept are not tested."""
    kept = np.where(ps[first:first + size] <= 0.05, weights[first:first + size], 0.0)
    slot = []
    for u in range(kept.shape[1]):
        if not np.any(kept[:, u] != 0):
            slot.append(0.0)
            continue
        res = stats.ttest_1samp(kept[:, u], 0.0)
        assert abs(res.pvalue - alpha) > 0.01, res.pvalue
        slot.append(res.statistic if res.pvalue <= alpha else 0.0)
    return slot


def group_activation_table():
    n = 3
    sizes = [4, 3, 2, 3]
    subjects = sum(sizes)
    tested = list(range(0, 7)) + list(range(9, 12))  # groups one, two and four

    def draw(rng):
        activation = np.zeros((subjects, n))
        activation[:, 0] = f32(rng.normal(1.0, 0.3, subjects))
        activation[:, 1] = f32(rng.normal(-1.0, 0.3, subjects))
        activation[:, 2] = f32(rng.normal(0.0, 1.0, subjects))
        activation[7:9, :] = 50.0  # group three: not tested
        return activation

    def outcome(activation):
        results = [stats.ttest_1samp(activation[tested, r], 0.0) for r in range(n)]
        return [res.statistic for res in results], [res.pvalue for res in results]

    activation = first_seed(draw, lambda a: outcome(a)[1][0] < 0.001 and outcome(a)[1][1] < 0.001 and
                            outcome(a)[1][2] > 0.3)
    ts, ps = outcome(activation)
    values = kept_values(ts, ps, 0, 0.05)  # Bonferroni over the three regions tested

    rng = np.random.default_rng(5)
    rest = f32(rng.normal(2.0, 0.5, subjects * n))
    task = f32(rng.normal(1.0, 0.5, subjects * n))
    # Cell means of the first group's connections: positive and negative effects, a cell without
    # effect and a cell no subject has (record (1, 1)).
    means = [0.8, -0.9, 0.05, 0.6, 0.0, -0.7, 0.9, 0.7, -0.8]
    weights, ps_conn = connection_stack(rng, subjects, n, means, 0.15, dropped=[(0, 2), (1, 6)], absent=[4])
    slot = group_slot(weights, ps_conn, 0, sizes[0], 0.05)

    stride = n + 2
    table = np.zeros(stride * stride)
    for j in range(n):
        v = np.float32(values[j])
        if v == 0:
            continue
        table[j * stride:j * stride + n] = slot[j * n:(j + 1) * n]
        table[j * stride + n] = np.float32(float(v) + (2.0 if v > 0 else -2.0))
        table[j * stride + n + 1] = j + 1
    return [("sizes", sizes), ("rest", rest), ("task", task), ("activation", activation.reshape(-1)),
            ("weights", weights.reshape(-1)), ("synch_p", ps_conn.reshape(-1)), ("activation_t", ts),
            ("activation_p", ps), ("slot0", slot), ("table", table)]


# --- OutputTwoSTestEffectConn: rest against task of the first group (test pair 1) or the
# rest-minus-task differences of the first two groups (test pair 2), with the first group's
# out-connection test. ---

def two_sample_effect_table():
    n = 3
    sizes = [6, 5, 0, 0]
    subjects = 11

    def draw(rng):
        rest = np.zeros((subjects, n))
        task = np.zeros((subjects, n))
        shift = [1.0, -1.0, 0.8]  # rest minus task of group one, per region
        for r in range(n):
            rest[:, r] = f32(rng.normal(2.0, 0.3, subjects))
            task[:6, r] = f32(rng.normal(2.0 - shift[r], 0.3, 6))
            task[6:, r] = f32(rest[6:, r] + rng.normal(0.0, 0.3, 5))  # group two: no difference
        return rest, task

    def pair1(sample):
        rest, task = sample
        return [two_sample(list(rest[:6, r]), list(task[:6, r])) for r in range(n)]

    def pair2(sample):
        rest, task = sample
        d = rest - task
        return [two_sample(list(d[:6, r]), list(d[6:, r])) for r in range(n)]

    def clear(sample):
        try:
            tests = pair1(sample) + pair2(sample)
        except AssertionError:
            return False
        return all(t[0] != "neither" and t[2] < 0.005 for t in tests)

    rest, task = first_seed(draw, clear)

    rng = np.random.default_rng(9)
    # Row 0 reaches the positive region 0 (kept), the negative region 1 and, with a negative t,
    # region 2; record (2, 0) is absent in every subject; row 2 reaches region 2 with a large t.
    means = [0.4, 0.9, -0.7, 0.8, 0.5, 0.4, 0.0, 0.3, 0.9]
    weights, ps_conn = connection_stack(rng, subjects, n, means, 0.15, dropped=[(2, 1)], absent=[6])
    slot = group_slot(weights, ps_conn, 0, sizes[0], 0.05)
    assert slot[0] > 0 and slot[2] < 0 and slot[6] == 0 and slot[8] > slot[0], slot

    def table(tests, threshold):
        out = np.zeros(n * n)
        for j in range(n):
            if not tests[j][1] > 0:
                continue
            out[j * n] = np.float32(tests[j][3]) + 2.0
            for k in range(n):
                if tests[k][1] > 0 and slot[j * n + k] > threshold:
                    out[j * n + k] = slot[j * n + k]
        return out

    tests1, tests2 = pair1((rest, task)), pair2((rest, task))
    return [("sizes", sizes), ("rest", rest.reshape(-1)), ("task", task.reshape(-1)),
            ("weights", weights.reshape(-1)), ("synch_p", ps_conn.reshape(-1)), ("slot0", slot),
            ("pair1_t", [t[1] for t in tests1]), ("pair1_difference", [t[3] for t in tests1]),
            ("pair2_t", [t[1] for t in tests2]), ("pair2_difference", [t[3] for t in tests2]),
            ("pair1_table", table(tests1, 0.0)), ("pair1_table_above_slot00", table(tests1, slot[0])),
            ("pair2_table", table(tests2, 0.0))]


if __name__ == "__main__":
    write("basic_task_activation.csv", basic_task_activation())
    write("region_value_anova.csv", region_value_anova())
    write("group_activation_table.csv", group_activation_table())
    write("two_sample_effect_table.csv", two_sample_effect_table())
