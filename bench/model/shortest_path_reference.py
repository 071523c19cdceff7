#!/usr/bin/python3
"""Peer of the shortest-path spreadsheet row: the same 40 AAL subjects (DATA/shortest_path, written
by shortest_path_bench) as a numpy / scipy / networkx / openpyxl user would run them.

usage: shortest_path_reference.py DATA REPEATS

Per subject: the task paradigm of the single-mode task file played on the subject's model the way
the task activation row's peer plays it (task_reference.py: node values in array('f'), the walk
along the output lists), block energies with numpy, scipy's ttest_ind of the task blocks against
the rest blocks with a Benjamini-Hochberg threshold; then the subject's links joined and kept by
its output lists (activation_display_reference.py), the table of the activated regions, networkx's
dijkstra_path_length from region 3 to region 17, and the subject's row; the workbook is written
once with openpyxl. check: the subjects whose two regions are joined.
"""
import os
import sys

import networkx as nx
import numpy as np
import openpyxl
from scipy import stats

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "..", "testdata", "model"))
import activation_display_reference as chain  # noqa: E402
import bench_report  # noqa: E402
import task_reference as walks  # noqa: E402

SUBJECTS, REGIONS = 40, 116
FIRST, LAST = 2, 16

data, repeats = sys.argv[1], int(sys.argv[2])
root = os.path.join(data, "shortest_path")
raw = open(os.path.join(root, "ZQV", "Task", "TaskSignalSingleMode.dat"), "rb").read()
blocks, steps = np.frombuffer(raw[0:4], "<i2").tolist()
values_count = int(np.frombuffer(raw[8:12], "<i4")[0])
kinds = list(raw[16:16 + blocks])
stimulus = np.frombuffer(raw[16 + blocks:16 + blocks + 4 * values_count], "<f4").astype(float).tolist()

# Reading the inputs is not timed.
sync, asyn, records = chain.read_slice(root, REGIONS, 0, SUBJECTS)
weights, _ = chain.restricted(sync, asyn, records)
# The display chain's records have the construction's layout under other field names.
prepared = [walks.subject_lists(records[s].view(walks.RECORD)) for s in range(SUBJECTS)]
# Blocks of another kind are skipped: they are neither task nor rest and drive no step.
played_kinds = [kind for kind in kinds if kind in (0, 1)]

result = {}


def run():
    rows = np.zeros((SUBJECTS, REGIONS), np.float32)
    lengths = []
    for s, (regions, initial, base) in enumerate(prepared):
        task, rest = walks.play(regions, initial, base, played_kinds, steps, stimulus)
        t, p = stats.ttest_ind(walks.energy(task), walks.energy(rest), axis=0)
        p = np.nan_to_num(p, nan=1.0)
        order = np.argsort(p)
        ranked = p[order] <= 0.05 * np.arange(1, p.size + 1) / p.size
        passed = np.zeros(p.size, bool)
        if ranked.any():
            passed[order[:np.flatnonzero(ranked)[-1] + 1]] = True  # Benjamini-Hochberg
        activation = np.where(passed, np.nan_to_num(t), 0).astype(np.float32)
        table = chain.real_table(activation, weights[s])
        g = nx.DiGraph()
        g.add_nodes_from(range(REGIONS))
        links = np.argwhere(table[:REGIONS, :REGIONS] != 0)
        g.add_weighted_edges_from(((int(i), int(j), float(np.float32(0.001 / abs(table[i, j]))))
                                   for i, j in links if i != j), weight="length")
        try:
            length = nx.dijkstra_path_length(g, FIRST, LAST, weight="length")
        except nx.NetworkXNoPath:
            length = 10000.0
        rows[s, LAST] = length
        lengths.append(length)
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Regions"
    sheet.append(["Subject"] + [f"Region {k}" for k in range(1, REGIONS + 1)])
    for s in range(SUBJECTS):
        sheet.append([f"Subject {s + 1}"] + rows[s].tolist())
    book.save(os.path.join(root, "ShortestPath_peer.xlsx"))
    result["joined"] = sum(1 for v in lengths if v < 9900)


bench_report.time_repeats(repeats, run)
bench_report.report(threads=1, check=result["joined"],
                    says=f"{SUBJECTS} subjects x {REGIONS} regions: array('f') walk, numpy energies, scipy ttest_ind + "
                         "BH, networkx Dijkstra 3 -> 17, openpyxl workbook; subjects joined")
