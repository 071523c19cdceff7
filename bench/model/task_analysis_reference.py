#!/usr/bin/python3
"""Peer of the single-group task analysis row: the group's 40 AAL subjects read from the regression
matrix file with np.fromfile, the walks and block energies of task_reference.py, scipy's two-sample
t per region, and the activation records written with tofile.

usage: task_analysis_reference.py BUILD DATA REPEATS

task_analysis_bench lays out the data root (DATA/task_analysis/root) when it is missing. Check: the
sum over the regions of the difference of the two means.
"""
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, HERE)
import bench_report  # noqa: E402
import task_reference as walks  # noqa: E402

SUBJECTS, REGIONS = 40, 116


def main():
    build, data, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3])
    root = os.path.join(data, "task_analysis", "root")
    regression = os.path.join(root, "ZQV", "RegressCoefficient", "AALRegressMatrix.dat")
    if not os.path.exists(regression):
        subprocess.run([os.path.join(build, "bench", "model", "task_analysis_bench"), data, "root"], check=True)
    out = os.path.join(data, "task_analysis", "peer_activation.dat")
    result = {}

    def run():
        records = np.fromfile(regression, dtype=walks.RECORD, count=SUBJECTS * REGIONS).reshape(SUBJECTS, REGIONS)
        test, difference = walks.group([walks.subject_lists(records[s]) for s in range(SUBJECTS)])
        activation = np.zeros((REGIONS, 2), np.float32)
        activation[:, 0] = np.where(test.pvalue <= 0.05, test.statistic, 0.0)
        activation[:, 1] = difference
        activation.tofile(out)
        result["difference"] = difference

    bench_report.time_repeats(repeats, run)
    bench_report.report(threads=1, check=float(np.sum(result["difference"])),
                        says=f"np.fromfile slice of {SUBJECTS} x {REGIONS} records, array('f') walks, group block "
                             "energies (float64), scipy ttest_ind per region, tofile; sum of mean differences")


if __name__ == "__main__":
    main()
