#!/usr/bin/python3
"""Reference graph measures of a weighted undirected graph, by networkx.

Usage: graph_measures_reference.py MATRIX.bin OUT.txt
MATRIX.bin: int32 n, then n*n float32 edge lengths, row-major; pair i<j is joined where
0 < w[i, j] < 10000 (the elements above the diagonal are read).
OUT.txt: one measure per line, its name then its values:
  characteristic_path_length, global_efficiency, local_efficiency, mean_degree, mean_clustering,
  small_worldness (one value each); nodal_path_length, nodal_efficiency, nodal_local_efficiency,
  nodal_degree, nodal_clustering (n values each).
Weighted measures use Dijkstra lengths (weight "length"); networkx's own efficiency functions
count hops, so the efficiencies are formed here from its Dijkstra lengths. Where networkx raises
(average_shortest_path_length on a graph with unjoined pairs, average_clustering of no node) the
value is the mean over the joined pairs / 0, as the measures define it.
"""
import math
import sys

import networkx as nx
import numpy as np


def read_graph(path):
    raw = open(path, "rb").read()
    n = int(np.frombuffer(raw[:4], dtype="<i4")[0])
    w = np.frombuffer(raw[4:], dtype="<f4").reshape(n, n) if n else np.zeros((0, 0))
    g = nx.Graph()
    g.add_nodes_from(range(n))
    for i in range(n):
        for j in range(i + 1, n):
            v = float(w[i, j])
            if 0.0 < v < 10000.0:
                g.add_edge(i, j, length=v)
    return g, n


def weighted_lengths(g):
    return {s: dict(nx.single_source_dijkstra_path_length(g, s, weight="length")) for s in g}


def efficiency(g):
    n = g.number_of_nodes()
    if n < 2:
        return 0.0
    total = sum(1.0 / d for s, row in weighted_lengths(g).items() for t, d in row.items() if t != s)
    return total / (n * (n - 1))


def mean_of_joined(lengths):
    values = [d for s, row in lengths.items() for t, d in row.items() if t != s]
    return sum(values) / len(values) if values else 0.0


def measures(g, n, with_sigma=True):
    """The measures of graph g (nodes 0..n-1, edge weight "length"), by name (sigma 0 without with_sigma)."""
    lengths = weighted_lengths(g)
    out = {}
    if g.number_of_nodes() > 1 and nx.is_connected(g):
        out["characteristic_path_length"] = [nx.average_shortest_path_length(g, weight="length")]
    else:
        out["characteristic_path_length"] = [mean_of_joined(lengths)]
    nodal_path = []
    nodal_eff = []
    for i in range(n):
        others = [d for t, d in lengths[i].items() if t != i]
        nodal_path.append(sum(others) / len(others) if others else 0.0)
        nodal_eff.append(sum(1.0 / d for d in others) / (n - 1) if n > 1 else 0.0)
    out["nodal_path_length"] = nodal_path
    out["nodal_efficiency"] = nodal_eff
    out["global_efficiency"] = [efficiency(g)]
    # A copy of each neighbourhood: networkx walks a subgraph view many times slower.
    local = [efficiency(g.subgraph(list(g.neighbors(i))).copy()) for i in range(n)]
    out["nodal_local_efficiency"] = local
    out["local_efficiency"] = [sum(local) / n if n else 0.0]
    degree = [float(g.degree(i)) for i in range(n)]
    out["nodal_degree"] = degree
    k = sum(degree) / n if n else 0.0
    out["mean_degree"] = [k]
    clustering = nx.clustering(g)
    out["nodal_clustering"] = [float(clustering[i]) for i in range(n)]
    c = nx.average_clustering(g) if n else 0.0
    out["mean_clustering"] = [c]
    sigma = 0.0
    if with_sigma and n >= 2 and k > 1.0:
        hops = {s: dict(r) for s, r in nx.all_pairs_shortest_path_length(g)}
        hop_l = mean_of_joined(hops)
        if hop_l > 0.0:
            sigma = (c / (k / n)) / (hop_l / (math.log(n) / math.log(k)))
    out["small_worldness"] = [sigma]
    return out


def main():
    g, n = read_graph(sys.argv[1])
    out = measures(g, n)
    with open(sys.argv[2], "w") as f:
        for name, values in out.items():
            f.write(name + " " + " ".join(repr(float(v)) for v in values) + "\n")


if __name__ == "__main__":
    main()
