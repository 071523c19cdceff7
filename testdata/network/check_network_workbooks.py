#!/usr/bin/python3
"""Checks the network measures' workbooks against networkx.

Usage: check_network_workbooks.py TEMPLATE_FOLDER WORKBOOK_FOLDER [--records 0,19,39] [--sparsity 0.05,0.25,1]
                                   [--networks BA,AAL,LocalBA]

TEMPLATE_FOLDER holds BAConn.dat (84 nodes) and AALConn.dat (116 nodes), as written by
make_atlas_connectivity.py, or LocalBAConn.dat (2109 nodes, make_local_connectivity.py); --networks
names those checked (default BA,AAL). WORKBOOK_FOLDER holds the eleven workbooks
<measure>_<BA|AAL|LocalBA>_<sparsity>.xlsx of each network and sparsity (sheet "Regions", row r + 2
holds record r, its values from column B).

Each record's network is built here from its counts by the proportional threshold of the program:
with budget k = floor(sparsity * n(n-1)/2) (sparsity taken as the float32 the dialog holds), the
pairs above the diagonal whose count is positive and at least the k-th largest positive count are
edges, of length 1/count (float32); a budget of at least the number of positive pairs keeps them
all. networkx then gives the measures (graph_measures_reference.py; betweenness by
betweenness_centrality(weight="length", normalized=True)). A value passes when it is within 1e-5
relative of the reference (1e-7 absolute near 0). Prints one line per failure and a summary; the
exit status is 0 when every value passed and every workbook and row was there, else 1.
Without --records every record of the files is checked (the whole check of 40 records takes minutes).
"""
import math
import os
import sys

import networkx as nx
import numpy as np
import openpyxl

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import graph_measures_reference as reference  # noqa: E402

ATLASES = (("BA", "BAConn.dat", 84), ("AAL", "AALConn.dat", 116), ("LocalBA", "LocalBAConn.dat", 2109))
# Workbook name -> the reference measure it holds.
WORKBOOKS = {
    "GlobalEfficiency": "global_efficiency",
    "LocalEfficiency": "local_efficiency",
    "ShortestPathLength": "characteristic_path_length",
    "SmallWorldness": "small_worldness",
    "NodalShortestPathLength": "nodal_path_length",
    "NodalGlobalEfficiency": "nodal_efficiency",
    "NodalLocalEfficiency": "nodal_local_efficiency",
    "Centrality": "betweenness",
    "Degree": "mean_degree",
    "Cluster": "mean_clustering",
    "NodalDegree": "nodal_degree",
}


def sparsity_name(sparsity):
    return "%g" % float(np.float32(sparsity))


def thresholded_graph(counts, sparsity):
    n = counts.shape[0]
    upper = np.triu_indices(n, 1)
    values = counts[upper]
    positive = np.sort(values[values > 0])[::-1]
    budget = math.floor(n * (n - 1) / 2 * float(np.float32(sparsity)))
    if budget <= 0 or positive.size == 0:
        cut = None
    elif budget >= positive.size:
        cut = 1
    else:
        cut = positive[budget - 1]
    g = nx.Graph()
    g.add_nodes_from(range(n))
    if cut is not None:
        for i, j, c in zip(upper[0], upper[1], values):
            if c > 0 and c >= cut:
                g.add_edge(int(i), int(j), length=float(np.float32(1.0) / np.float32(c)))
    return g


def reference_measures(counts, sparsity):
    g = thresholded_graph(counts, sparsity)
    n = counts.shape[0]
    out = reference.measures(g, n)
    bc = nx.betweenness_centrality(g, weight="length", normalized=True)
    out["betweenness"] = [bc[i] for i in range(n)]
    return out


def workbook_rows(path):
    book = openpyxl.load_workbook(path, read_only=True, data_only=True)
    rows = [list(row) for row in book["Regions"].iter_rows(values_only=True)]
    book.close()
    return rows


def close(actual, expected):
    return actual is not None and abs(float(actual) - expected) <= 1e-5 * abs(expected) + 1e-7


def main():
    args = sys.argv[1:]
    records_wanted = None
    sparsities = (0.05, 0.25, 1.0)
    if "--records" in args:
        k = args.index("--records")
        records_wanted = [int(v) for v in args[k + 1].split(",")]
        del args[k:k + 2]
    if "--sparsity" in args:
        k = args.index("--sparsity")
        sparsities = tuple(float(v) for v in args[k + 1].split(","))
        del args[k:k + 2]
    networks = ("BA", "AAL")
    if "--networks" in args:
        k = args.index("--networks")
        networks = tuple(args[k + 1].split(","))
        del args[k:k + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    templates, workbooks = args
    failures = 0
    checked = 0
    for atlas, file_name, n in (a for a in ATLASES if a[0] in networks):
        data = np.fromfile(os.path.join(templates, file_name), dtype="<i4")
        counts = data[: data.size // (n * n) * n * n].reshape(-1, n, n)
        records = records_wanted if records_wanted is not None else range(counts.shape[0])
        for sparsity in sparsities:
            rows = {}
            for name in WORKBOOKS:
                path = os.path.join(workbooks, "%s_%s_%s.xlsx" % (name, atlas, sparsity_name(sparsity)))
                if not os.path.exists(path):
                    print("missing workbook %s" % path)
                    failures += 1
                    continue
                rows[name] = workbook_rows(path)
            for r in records:
                ref = reference_measures(counts[r], sparsity)
                for name, rowset in rows.items():
                    expected = ref[WORKBOOKS[name]]
                    row = rowset[r + 1] if r + 1 < len(rowset) else None
                    if row is None or row[0] != "Record %d" % (r + 1):
                        print("%s %s %s: no row for record %d" % (atlas, sparsity, name, r + 1))
                        failures += 1
                        continue
                    for column, value in enumerate(expected):
                        actual = row[column + 1] if column + 1 < len(row) else None
                        checked += 1
                        if not close(actual, value):
                            failures += 1
                            if failures <= 50:
                                print("%s sparsity %g record %d %s[%d]: workbook %r, networkx %r" %
                                      (atlas, sparsity, r + 1, name, column, actual, value))
    print("%d values checked, %d failures" % (checked, failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
