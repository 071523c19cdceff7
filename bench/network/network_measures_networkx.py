#!/usr/bin/python3
"""network_measures_networkx.py DATA [REPEATS]: the networkx side of the network-measures row.

DATA/AALConn.dat holds 40 records of 116 x 116 int32 fibre counts. Each record becomes the graph of
the program's proportional threshold at sparsity 0.2 (edges of length 1/count), and networkx gives,
in one run, the ten measures besides sigma (networkx's own sigma draws random graphs, ours is
analytic): characteristic and nodal path length, global and nodal efficiency (Dijkstra lengths),
local and nodal local efficiency (neighbour subgraphs), degree, clustering and weighted betweenness
(testdata/network/graph_measures_reference.py). Reading the file and thresholding are not timed.
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "..", "testdata", "network"))
import networkx as nx  # noqa: E402
import numpy as np  # noqa: E402
from bench_report import report, time_repeats  # noqa: E402
from check_network_workbooks import thresholded_graph  # noqa: E402
import graph_measures_reference as reference  # noqa: E402

N = 116
data = np.fromfile(os.path.join(sys.argv[1], "AALConn.dat"), dtype="<i4").reshape(-1, N, N)
repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
graphs = [thresholded_graph(counts, 0.2) for counts in data]


def work():
    total = 0.0
    for g in graphs:
        m = reference.measures(g, N, with_sigma=False)
        bc = nx.betweenness_centrality(g, weight="length", normalized=True)
        total += m["global_efficiency"][0] + m["local_efficiency"][0] + m["mean_clustering"][0] + sum(bc.values())
    return total


time_repeats(repeats, work)
report(threads=1, check=work(),
       says="%d AAL records at sparsity 0.2: networkx path lengths, efficiencies, local efficiencies, degree, "
            "clustering, betweenness; check = sum of global + local efficiency + clustering + betweenness" % len(graphs))
