#!/usr/bin/python3
"""Writes a fibre-connectivity file of the 2109 local Brodmann nodes, as the benchmark's generator does.

Usage: make_local_connectivity.py OUT_FOLDER [RECORDS] [NODES] [SEED]

Writes OUT_FOLDER/LocalBAConn.dat: RECORDS (default 1) int32 count matrices of 2109 x 2109, row-major,
little-endian, no header, symmetric with a zero diagonal. The first NODES (default 64) nodes lie at
random points of a 24 mm cube and share poisson(40 * exp(-d / 8 mm)) fibres, d their distance, so near
nodes share many and far ones few (neighbourhoods are clustered as in a real area); every other node
is isolated, which keeps the record small enough for networkx to check in a test. Points and counts
are drawn from numpy's generator seeded with SEED (default 2109), a record after the other.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_atlas_connectivity  # noqa: E402

LOCAL_NODES = 2109


def local_record(rng, nodes):
    points = rng.uniform(0.0, 24.0, (nodes, 3))
    distance = np.sqrt(((points[:, None, :] - points[None, :, :]) ** 2).sum(axis=2))
    counts = np.triu(rng.poisson(40.0 * np.exp(-distance / 8.0)), 1)
    record = np.zeros((LOCAL_NODES, LOCAL_NODES), dtype="<i4")
    record[:nodes, :nodes] = counts + counts.T
    return record


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    records = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    nodes = int(sys.argv[3]) if len(sys.argv) > 3 else 64
    rng = np.random.default_rng(int(sys.argv[4]) if len(sys.argv) > 4 else 2109)
    os.makedirs(folder, exist_ok=True)
    data = b"".join(local_record(rng, nodes).tobytes() for _ in range(records))
    make_atlas_connectivity.write_atomically(os.path.join(folder, "LocalBAConn.dat"), data)


if __name__ == "__main__":
    main()
