#!/usr/bin/python3
"""Reference shortest directed paths through an effective-connectivity table, by networkx.

Usage: directed_path_reference.py TABLE.bin PAIRS.txt OUT.txt
TABLE.bin: int32 n, then (n + 2) * (n + 2) float32 values, row-major (the table's stride is n + 2).
PAIRS.txt: one pair "from to" (0-based regions) per line.
OUT.txt: per pair one line: the length (networkx dijkstra_path_length, "none" when no path joins
them), then the nodes of networkx dijkstra_path.
The graph is a DiGraph: entry w of row i, column j (i, j < n, i != j) that is not 0 and finite is
the edge i -> j of length float32(0.001 / |w|).
"""
import sys

import networkx as nx
import numpy as np


def main(table_path, pairs_path, out_path):
    raw = open(table_path, "rb").read()
    n = int(np.frombuffer(raw[:4], dtype="<i4")[0])
    table = np.frombuffer(raw[4:], dtype="<f4").reshape(n + 2, n + 2)
    g = nx.DiGraph()
    g.add_nodes_from(range(n))
    for i in range(n):
        for j in range(n):
            w = float(table[i, j])
            if i != j and w != 0.0 and np.isfinite(w):
                g.add_edge(i, j, length=float(np.float32(0.001 / abs(w))))
    with open(out_path, "w") as out:
        for line in open(pairs_path):
            if not line.strip():
                continue
            s, t = (int(v) for v in line.split())
            try:
                length = nx.dijkstra_path_length(g, s, t, weight="length")
                nodes = nx.dijkstra_path(g, s, t, weight="length")
                out.write(repr(length) + " " + " ".join(str(v) for v in nodes) + "\n")
            except nx.NetworkXNoPath:
                out.write("none\n")


if __name__ == "__main__":
    main(*sys.argv[1:4])
