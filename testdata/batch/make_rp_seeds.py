#!/usr/bin/python3
"""Writes the seed corpus of the motion-file fuzz target into rp/: motion files as numpy.savetxt
writes them (six columns, one row per volume), one with its rows broken over lines, one short."""
import os

import numpy as np

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rp")
os.makedirs(here, exist_ok=True)
rng = np.random.default_rng(2205)
motion = rng.standard_normal((40, 6)) * [0.3, 0.2, 0.4, 0.01, 0.02, 0.015]
# The fuzz target reads the first byte as the row count: a blank (32 rows) or a line break (10 rows),
# white space to the reader.
with open(os.path.join(here, "rp_full.txt"), "w") as f:
    f.write(" ")
    np.savetxt(f, motion, fmt="%.7e")
with open(os.path.join(here, "rp_broken_lines.txt"), "w") as f:
    f.write("\n" + "\n".join(f"{v:.6f}" for v in motion.ravel()) + "\n")
with open(os.path.join(here, "rp_short.txt"), "w") as f:
    f.write(" " + "\n".join("  ".join(f"{v:.6f}" for v in row) for row in motion[:5]) + "\n")
