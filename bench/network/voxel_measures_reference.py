#!/usr/bin/python3
"""voxel_measures_reference.py MODE AREA DATA [REPEATS]: the peer of the voxel-measure rows, on the
record voxel_measures_bench reads (DATA/areas/BA<AREA>*.dat, written by it first). The record's
positive functional network at sparsity 0.5 is built untimed as the commands build it
(testdata/network/make_area_networks.py's functional_graph rule); timed is:
  paths       scipy.sparse.csgraph.shortest_path(method="FW", directed=False) on the dense lengths
              (Floyd-Warshall; its Dijkstra is slower on these dense graphs), with predecessors
  centrality  networkx betweenness_centrality(weight="length", normalized=True)
  degree      numpy: the edges of each row of the float32 distance matrix counted
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "..", "testdata", "network"))
import networkx as nx  # noqa: E402
import numpy as np  # noqa: E402
from scipy.sparse.csgraph import csgraph_from_dense, shortest_path  # noqa: E402
from bench_report import report, time_repeats  # noqa: E402
from make_area_networks import functional_graph, read_area  # noqa: E402

mode, area, data = sys.argv[1], int(sys.argv[2]), sys.argv[3]
repeats = int(sys.argv[4]) if len(sys.argv) > 4 else 5
m, w, _ = read_area(os.path.join(data, "areas"), area)[0]
g = functional_graph(w, 1)
lengths = np.full((m, m), 10000.0, dtype=np.float32)
np.fill_diagonal(lengths, 0.0)
for i, j, d in g.edges(data="length"):
    lengths[i, j] = lengths[j, i] = d

if mode == "paths":
    dense = np.where(lengths < 10000.0, lengths, np.inf).astype(np.float64)
    np.fill_diagonal(dense, np.inf)
    graph = csgraph_from_dense(dense, null_value=np.inf)
    time_repeats(repeats, lambda: shortest_path(graph, method="FW", directed=False, return_predecessors=True))
    d = shortest_path(graph, method="FW", directed=False)
    report(threads=1, check=d[np.isfinite(d)].sum(),
           says="scipy Floyd-Warshall on the %d-voxel functional network, float64, with predecessors; "
                "check = sum of finite path lengths" % m)
elif mode == "centrality":
    time_repeats(repeats, lambda: nx.betweenness_centrality(g, weight="length", normalized=True))
    bc = nx.betweenness_centrality(g, weight="length", normalized=True)
    report(threads=1, check=sum(bc.values()),
           says="networkx betweenness_centrality of the %d-voxel functional network; check = sum" % m)
elif mode == "degree":
    def degree():
        edges = (lengths > 0) & (lengths < 10000.0)
        np.fill_diagonal(edges, False)
        return edges.sum(axis=1).astype(np.float32)
    time_repeats(repeats, degree)
    report(threads=1, check=float(degree().sum()), says="numpy edge count per row of the float32 %d x %d matrix" % (m, m))
else:
    sys.exit(__doc__)
