#!/bin/bash
# Rebuilds every reference table of this folder with Debian's Python (python3-scipy, -numpy,
# -statsmodels). Each script rewrites its own .csv files next to itself.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 "$here/make_reference_values.py"
/usr/bin/python3 "$here/make_group_test_references.py"
/usr/bin/python3 "$here/make_table_and_gate_references.py"
