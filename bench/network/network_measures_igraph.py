#!/usr/bin/python3
"""network_measures_igraph.py DATA [REPEATS] [aal|local]: igraph's side of the network-measures rows.

igraph is a C library: one thread, compiled loops, the strongest single-core peer Debian has.
  aal    DATA/AALConn.dat, 40 records of 116 x 116 int32 fibre counts, sparsity 0.2
  local  DATA/LocalBAConn.dat, one record of 2109 x 2109 int32 fibre counts, sparsity 0.1
Each record becomes the graph of the program's proportional threshold (edges of length 1/count, as
testdata/network/check_network_workbooks.py makes it), and igraph gives the ten measures besides
sigma: weighted all-pairs distances (characteristic and nodal path length, global and nodal
efficiency), local efficiency from each neighbourhood's induced subgraph distances, degree, local
clustering and weighted betweenness. Reading the file and thresholding are not timed.
"""
import math
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
import igraph  # noqa: E402
import numpy as np  # noqa: E402
from bench_report import report, time_repeats  # noqa: E402

local = len(sys.argv) > 3 and sys.argv[3] == "local"
N = 2109 if local else 116
SPARSITY = 0.1 if local else 0.2
data = np.fromfile(os.path.join(sys.argv[1], "LocalBAConn.dat" if local else "AALConn.dat"),
                   dtype="<i4").reshape(-1, N, N)
repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5


def thresholded_graph(counts, sparsity):
    """The program's proportional threshold: the strongest positive counts, ties at the cut kept."""
    n = counts.shape[0]
    i, j = np.triu_indices(n, 1)
    values = counts[i, j]
    positive = np.sort(values[values > 0])[::-1]
    budget = math.floor(n * (n - 1) / 2 * float(np.float32(sparsity)))
    g = igraph.Graph(n)
    if budget > 0 and positive.size:
        cut = 1 if budget >= positive.size else positive[budget - 1]
        keep = (values > 0) & (values >= cut)
        g.add_edges(list(zip(i[keep].tolist(), j[keep].tolist())))
        g.es["length"] = (np.float32(1.0) / values[keep].astype(np.float32)).astype(np.float64).tolist()
    return g


graphs = [thresholded_graph(counts, SPARSITY) for counts in data]


def efficiency(distances):
    d = np.asarray(distances, dtype=np.float64)
    k = d.shape[0]
    if k < 2:
        return 0.0
    with np.errstate(divide="ignore"):
        inverse = np.where(np.isfinite(d) & (d > 0), 1.0 / d, 0.0)
    return inverse.sum() / (k * (k - 1))


def work():
    total = 0.0
    for g in graphs:
        n = g.vcount()
        d = np.asarray(g.distances(weights="length"), dtype=np.float64)
        off = ~np.eye(n, dtype=bool) & np.isfinite(d)
        _characteristic = d[off].mean() if off.any() else 0.0
        _nodal_path = np.where(off.sum(1) > 0, np.where(off, d, 0).sum(1) / np.maximum(off.sum(1), 1), 0.0)
        global_efficiency = efficiency(d)
        _nodal_efficiency = np.where(off, 1.0 / np.where(off, d, 1.0), 0.0).sum(1) / (n - 1)
        nodal_local = []
        for v in range(n):
            neighbours = g.neighbors(v)
            if len(neighbours) < 2:
                nodal_local.append(0.0)
                continue
            sub = g.induced_subgraph(neighbours)
            nodal_local.append(efficiency(sub.distances(weights="length")))
        local_efficiency = sum(nodal_local) / n
        _degree = g.degree()
        clustering = g.transitivity_local_undirected(mode="zero")
        betweenness = g.betweenness(weights="length")
        scale = 2.0 / ((n - 1) * (n - 2)) if n > 2 else 1.0
        total += global_efficiency + local_efficiency + sum(clustering) / n + sum(betweenness) * scale
    return total


time_repeats(repeats, work)
report(threads=1, check=work(),
       says="%d %s at sparsity %g: igraph distances, efficiencies, local efficiencies, degree, clustering, "
            "betweenness; check = sum of global + local efficiency + clustering + betweenness"
            % (len(graphs), "local record of 2109 nodes" if local else "AAL records", SPARSITY))
