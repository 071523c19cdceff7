#!/usr/bin/python3
"""Model files, activation files and the reference tables and path lengths of the activation
display and the shortest-path analysis, by numpy, scipy and networkx.

Usage:
  activation_display_reference.py model ROOT N SUBJECTS SEED
      Writes ROOT/ZQV/CausalConnectivity/<A>Matrix{Synch,Asynch}CConn.dat and
      ROOT/ZQV/RegressCoefficient/<A>RegressMatrix.dat (<A> BA for N 84, AAL for 116): every subject
      shares a base pattern of links and output lists, with its own weights, so a group test finds
      links that pass.
  activation_display_reference.py activation PATH N SEED
      An activation file of N records (value, mean difference): about a third of the regions
      activated, with either sign.
  activation_display_reference.py table ROOT N ACTIVATION KIND NUMBER G1 G2 G3 G4 METHOD ALPHA OUT
      The effective-connectivity table ((N + 2)^2 float32) the display makes of the activation file
      with raw values (RealActivECOut) for KIND "Sub" (subject NUMBER, 0 read as 1) or "Grp" (group
      NUMBER of sizes G1..G4, tested with METHOD 0 Bonferroni, 1 FDR, 2 none at ALPHA).
  activation_display_reference.py paths ROOT N ACTIVATIONS FIRST LAST OUT
      For every subject of the model files, with its activation values (ACTIVATIONS: subjects x N
      records), the length of networkx's dijkstra_path_length from FIRST to LAST (0-based) of the
      subject's table; 10000 when no path joins them. One line per subject.

The chain, as the display reads it: the subject's or group's blocks; an asynchronous link (p not
100000) replaces the synchronous one with its p value and minus its weight; only the links to the
regions of each region's two output lists (lists 2 and 3 of its regression record) keep their
weight and p value; a group's links are tested with the processing library's one-sample test
(each link's mean over the subjects divided by one standard error, the spread of the link means
about their grand mean; two-sided t p value; the corrected threshold over the links with a value);
the table holds, for each activated region i, its links to activated regions j (weight not 0),
its activation in column N and i + 1 in column N + 1. A link w is the edge i -> j of length
float32(0.001 / |w|) for the path search.
"""
import os
import sys

import networkx as nx
import numpy as np
from scipy import special

ABSENT = np.float32(100000.0)
PB = np.dtype([("w", "<f4"), ("sset", "<f4"), ("aw", "<f4"), ("aset", "<f4"), ("p", "<f4"), ("ap", "<f4"),
               ("dist", "<f4")])
MLREG = np.dtype([("count", "<i4", 4), ("init", "<f4"), ("const", "<f4"), ("coef", "<f4", (4, 200)),
                  ("index", "<i4", (4, 200))])
ACT = np.dtype([("value", "<f4"), ("diff", "<f4")])
assert PB.itemsize == 28 and MLREG.itemsize == 6424 and ACT.itemsize == 8


def atlas(n):
    return "AAL" if n == 116 else "BA"


def paths(root, n):
    a = atlas(n)
    return (os.path.join(root, "ZQV", "CausalConnectivity", a + "MatrixSynchCConn.dat"),
            os.path.join(root, "ZQV", "CausalConnectivity", a + "MatrixAsynchCConn.dat"),
            os.path.join(root, "ZQV", "RegressCoefficient", a + "RegressMatrix.dat"))


def write_model(root, n, subjects, seed):
    rng = np.random.default_rng(seed)
    sync_file, async_file, reg_file = paths(root, n)
    for f in (sync_file, reg_file):
        os.makedirs(os.path.dirname(f), exist_ok=True)
    base_sync = rng.random((n, n)) < 0.15
    base_async = (rng.random((n, n)) < 0.08) & ~base_sync
    strength = rng.uniform(0.05, 0.9, (n, n)).astype(np.float32)
    listed = rng.random((n, n)) < 0.5
    sync = np.zeros((subjects, n, n), PB)
    asyn = np.zeros((subjects, n, n), PB)
    for blocks in (sync, asyn):
        blocks["p"] = ABSENT
        blocks["ap"] = ABSENT
        blocks["dist"] = ABSENT
    reg = np.zeros((subjects, n), MLREG)
    for s in range(subjects):
        noise = rng.normal(0.0, 0.15, (n, n)).astype(np.float32)
        present = base_sync & (rng.random((n, n)) < 0.9)
        sync[s]["w"] = np.where(present, strength + noise, 0).astype(np.float32)
        sync[s]["p"] = np.where(present, np.float32(0.01), ABSENT)
        apresent = base_async & (rng.random((n, n)) < 0.9)
        asyn[s]["w"] = np.where(apresent, strength * 0.7 + noise, 0).astype(np.float32)
        asyn[s]["p"] = np.where(apresent, np.float32(0.02), ABSENT)
        for i in range(n):
            targets = np.flatnonzero(listed[i] & (base_sync[i] | base_async[i]))
            half = len(targets) // 2
            for k, chosen in ((2, targets[:half]), (3, targets[half:])):
                chosen = chosen[:200]
                reg[s, i]["count"][k] = len(chosen)
                reg[s, i]["index"][k, :len(chosen)] = chosen
                reg[s, i]["coef"][k, :len(chosen)] = rng.uniform(0.01, 0.5, len(chosen))
            inputs = np.flatnonzero(base_sync[:, i])[:200]
            reg[s, i]["count"][0] = len(inputs)
            reg[s, i]["index"][0, :len(inputs)] = inputs
            reg[s, i]["coef"][0, :len(inputs)] = rng.uniform(0.005, 0.05, len(inputs))  # a stable walk
            reg[s, i]["init"] = rng.uniform(0, 1)
            reg[s, i]["const"] = rng.uniform(0.0, 0.05)
    sync.tofile(sync_file)
    asyn.tofile(async_file)
    reg.tofile(reg_file)


def write_activation(path, n, seed):
    rng = np.random.default_rng(seed)
    act = np.zeros(n, ACT)
    active = rng.random(n) < 0.35
    act["value"] = np.where(active, rng.uniform(1.5, 6.0, n) * rng.choice([-1.0, 1.0], n), 0).astype(np.float32)
    act["diff"] = rng.normal(0, 1, n).astype(np.float32)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    act.tofile(path)


def read_slice(root, n, first, count):
    sync_file, async_file, reg_file = paths(root, n)
    cells = n * n
    sync = np.fromfile(sync_file, PB, count=count * cells, offset=first * cells * 28).reshape(count, n, n)
    asyn = np.fromfile(async_file, PB, count=count * cells, offset=first * cells * 28).reshape(count, n, n)
    reg = np.fromfile(reg_file, MLREG, count=count * n, offset=first * n * 6424).reshape(count, n)
    return sync.copy(), asyn, reg


def restricted(sync, asyn, reg):
    """Merge, then keep the links of the output lists; returns weights and p values."""
    count, n, _ = sync.shape
    w = sync["w"].copy()
    p = sync["p"].copy()
    has = asyn["p"] != ABSENT
    w[has] = -asyn["w"][has]
    p[has] = asyn["p"][has]
    keep = np.zeros((count, n, n), bool)
    for s in range(count):
        for i in range(n):
            for k in (2, 3):
                c = reg[s, i]["count"][k]
                keep[s, i, reg[s, i]["index"][k, :c]] = True
    return np.where(keep, w, 0).astype(np.float32), np.where(keep, p, ABSENT).astype(np.float32)


def group_test(w, p, method, alpha):
    m, n, _ = w.shape
    cells = n * n
    stage = np.where(p != ABSENT, w, 0).astype(np.float32).reshape(m, cells)
    present = (stage != 0).any(axis=0)
    sums = stage.astype(np.float64).sum(axis=0)
    mean = (sums / (m + 1e-7)).astype(np.float32)
    grand = np.float32(sums.sum() / (m * cells + 1e-8))
    d = (mean - grand).astype(np.float32)
    spread = np.sum((d * d).astype(np.float32).astype(np.float64))
    df = 1 if m <= 1 else m - 1
    e = np.float32(np.sqrt(spread / (cells + 1e-7)) if m <= 1 else np.sqrt(spread / ((m - 1) * cells + 1e-7)))
    t = (mean.astype(np.float64) / (float(e) + 1e-11)).astype(np.float32)
    t64 = t.astype(np.float64)
    x = df / (df + t64 * t64)
    pv = np.where(np.abs(t64) < 1e-9, 0.5, special.betainc(df / 2.0, 0.5, x)).astype(np.float32)
    family = np.sort(pv[present])
    alpha = np.float32(alpha)
    if family.size == 0:
        threshold = np.float32(-1)
    elif method == 0:
        threshold = np.float32(float(alpha) / family.size)
    elif method == 1:
        ranks = np.arange(1, family.size + 1)
        ok = family.astype(np.float64) <= float(alpha) * ranks / family.size
        threshold = family[np.flatnonzero(ok)[-1]] if ok.any() else np.float32(-1)
    else:
        threshold = alpha
    return np.where(present & (pv <= threshold), t, 0).astype(np.float32).reshape(n, n)


def real_table(values, matrix):
    n = values.size
    table = np.zeros((n + 2, n + 2), np.float32)
    for i in range(n):
        if values[i] == 0:
            continue
        table[i, n + 1] = i + 1
        table[i, n] = values[i]
        for j in range(n):
            if values[j] != 0 and matrix[i, j] != 0:
                table[i, j] = matrix[i, j]
    return table


def display_table(root, n, activation, kind, number, sizes, method, alpha):
    values = np.fromfile(activation, ACT)["value"]
    if kind == "Sub":
        first, count = max(number, 1) - 1, 1
    else:
        first, count = sum(sizes[:number - 1]), sizes[number - 1]
    sync, asyn, reg = read_slice(root, n, first, count)
    w, p = restricted(sync, asyn, reg)
    matrix = w[0] if kind == "Sub" else group_test(w, p, method, alpha)
    return real_table(values, matrix)


def path_lengths(root, n, activations, first, last):
    subjects = os.path.getsize(paths(root, n)[0]) // (n * n * 28)
    acts = np.fromfile(activations, ACT).reshape(subjects, n)["value"]
    sync, asyn, reg = read_slice(root, n, 0, subjects)
    w, _ = restricted(sync, asyn, reg)
    lengths = []
    for s in range(subjects):
        table = real_table(acts[s], w[s])
        g = nx.DiGraph()
        g.add_nodes_from(range(n))
        for i in range(n):
            for j in range(n):
                v = float(table[i, j])
                if i != j and v != 0.0:
                    g.add_edge(i, j, length=float(np.float32(0.001 / abs(v))))
        try:
            lengths.append(nx.dijkstra_path_length(g, first, last, weight="length"))
        except nx.NetworkXNoPath:
            lengths.append(10000.0)
    return lengths


def main(argv):
    mode = argv[0]
    if mode == "model":
        write_model(argv[1], int(argv[2]), int(argv[3]), int(argv[4]))
    elif mode == "activation":
        write_activation(argv[1], int(argv[2]), int(argv[3]))
    elif mode == "table":
        root, n, activation, kind, number = argv[1], int(argv[2]), argv[3], argv[4], int(argv[5])
        sizes = [int(v) for v in argv[6:10]]
        table = display_table(root, n, activation, kind, number, sizes, int(argv[10]), float(argv[11]))
        table.astype("<f4").tofile(argv[12])
    elif mode == "paths":
        lengths = path_lengths(argv[1], int(argv[2]), argv[3], int(argv[4]), int(argv[5]))
        with open(argv[6], "w") as out:
            out.writelines(repr(v) + "\n" for v in lengths)
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv[1:])
