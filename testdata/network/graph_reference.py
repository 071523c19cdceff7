#!/usr/bin/python3
"""Reference shortest-path lengths and betweenness centrality of a weighted graph, by networkx.

Usage: graph_reference.py MATRIX.bin directed|undirected OUT.txt
MATRIX.bin: int32 n, then n*n float32 edge lengths, row-major; an edge i->j exists where
0 < w < 10000 off the diagonal (for an undirected graph the elements above the diagonal are read).
OUT.txt: n*n path lengths (10000 where no path joins the pair), then n normalised betweenness values,
one number per line.
"""
import sys

import networkx as nx
import numpy as np


def main():
    path, kind, out = sys.argv[1], sys.argv[2], sys.argv[3]
    raw = open(path, "rb").read()
    n = int(np.frombuffer(raw[:4], dtype="<i4")[0])
    w = np.frombuffer(raw[4:], dtype="<f4").reshape(n, n)
    g = nx.DiGraph() if kind == "directed" else nx.Graph()
    g.add_nodes_from(range(n))
    for i in range(n):
        for j in range(n):
            if i == j or (kind != "directed" and j < i):
                continue
            v = float(w[i, j])
            if 0.0 < v < 10000.0:
                g.add_edge(i, j, length=v)
    lengths = np.full((n, n), 10000.0)
    for s in range(n):
        for t, d in nx.single_source_dijkstra_path_length(g, s, weight="length").items():
            lengths[s, t] = d
    # Spot-check the pairwise call against the all-pairs one.
    for s, t in [(0, n - 1), (n // 2, 1)]:
        if lengths[s, t] < 10000.0:
            assert nx.dijkstra_path_length(g, s, t, weight="length") == lengths[s, t]
    bc = nx.betweenness_centrality(g, weight="length", normalized=True)
    with open(out, "w") as f:
        for v in lengths.ravel():
            f.write(repr(float(v)) + "\n")
        for v in range(n):
            f.write(repr(float(bc[v])) + "\n")


if __name__ == "__main__":
    main()
