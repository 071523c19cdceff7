#!/usr/bin/python3
"""Prints the Student-t critical-value table of the processing library as C++ initialisers.

Rows: 1..40, 50, 60, 70, 80, 90, 100, 200, 500, 1000 degrees of freedom (three decimals, as the
classical printed tables give them) and the normal limit (four decimals). Columns: one-sided upper
tail probabilities 0.25 .. 0.0005. Entries where the classical printed tables differ from the
correctly rounded value are listed in PRINTED and take the printed value.

Run with Debian's python3-scipy: /usr/bin/python3 make_t_table.py
"""
from scipy import stats

P = [0.25, 0.1, 0.05, 0.025, 0.01, 0.005, 0.0025, 0.001, 0.0005]
DF = list(range(1, 41)) + [50, 60, 70, 80, 90, 100, 200, 500, 1000]
# (degrees of freedom, column) -> printed value
PRINTED = {(70, 8): 3.436}

for df in DF:
    row = [PRINTED.get((df, c), round(float(stats.t.ppf(1 - p, df)), 3)) for c, p in enumerate(P)]
    print("    {" + ", ".join(f"{v:.3f}f" for v in row) + "},  // " + str(df))
row = [round(float(stats.norm.ppf(1 - p)), 4) for p in P]
print("    {" + ", ".join(f"{v:.4f}f" for v in row) + "},  // infinity")
