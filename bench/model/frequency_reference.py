#!/usr/bin/python3
"""Peer of frequency_bench: VirtualTaskActivation on the same 116-node frequency-domain model, with
numpy: each node update one complex vector product of its signed coefficients with bins 0 .. 255 of
its input regions' spectra. Prints the lines of bench_report.py; check: the sum of the task and rest energies.

    frequency_reference.py REPEATS
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import bench_report  # noqa: E402

N, BINS, ITERATIONS = 116, 256, 230
OFFSETS = (1, 7, 13)


def make_model():
    inputs = [[[], []] for _ in range(N)]
    outputs = [[[], []] for _ in range(N)]
    rows = [[[], []] for _ in range(N)]  # input regions and signed coefficients
    for g in range(N):
        for e, offset in enumerate(OFFSETS):
            lst = 0 if e < 2 else 1
            source = (g + offset) % N
            coef = float(np.float32(0.2 * math.sin(g + e + 1.0)))
            inputs[g][lst].append(source)
            outputs[source][lst].append(g)
            rows[g][0].append(source)
            rows[g][1].append(coef if lst == 0 else -coef)
    b0 = np.array([float(np.float32(0.5 * math.cos(g))) for g in range(N)])
    k = np.arange(BINS)
    R = np.array([30.0 * np.sin(0.01 * (g + 1) * (k + 1)) + 1j * 30.0 * np.cos(0.02 * (g + 2) * k) for g in range(N)])
    k512 = np.arange(512)
    Y = np.array([1000.0 * np.cos(0.003 * g * k512) + 1j * 500.0 * np.sin(0.004 * (g + k512)) for g in range(N)])
    s = 5.0 * np.cos(0.05 * k) + 1j * 5.0 * np.sin(0.03 * k)
    rows = [(np.array(a), np.array(w)) for a, w in rows]
    return inputs, outputs, rows, b0, R, Y, s


def walk_order(inputs, outputs, r):
    target = sum(1 for g in range(N) if inputs[g][0] or inputs[g][1])
    if not inputs[r][0] and not inputs[r][1]:
        target += 1
    flagged = [False] * N
    frontier = [0] * N
    frontier[r] = 1
    order, count, previous = [], 0, target
    while True:
        reached = [0] * N
        new = 0
        for l in range(N):
            if frontier[l] > 0:
                for lst in (0, 1):
                    for o in outputs[l][lst]:
                        if not flagged[o]:
                            flagged[o] = True
                            order.append(o)
                            new += 1
                        reached[o] += 1
        frontier = reached
        count += new
        if count == previous or new == 0:
            return order
        previous = count


def run(model):
    inputs, outputs, rows, b0, R, Y0, s = model
    order = walk_order(inputs, outputs, 0)
    R = R / 100.0
    energies = []
    for drive in (s, None):  # the driven run, then the undriven one
        Y = Y0[:, :BINS] / 100.0
        acc = np.zeros(N)
        for _ in range(ITERATIONS):
            for step, g in enumerate([0] + order):
                sources, weights = rows[g]
                Y[g] = Y[g] + weights @ Y[sources] + R[g]
                Y[g, 0] += b0[g]
                if step == 0 and drive is not None:
                    Y[g] += drive
            Y /= 6.0
            acc += np.log10(1.0 + np.abs(Y).sum(axis=1)) / ITERATIONS
        energies.append(acc)
    return energies


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    model = make_model()
    result = {}

    def work():
        result["e"] = run(model)

    bench_report.time_repeats(repeats, work)
    bench_report.report(threads=1, check=float(sum(e.sum() for e in result["e"])),
                        says="VirtualTaskActivation, 116 regions, task and rest energies (float64)")


if __name__ == "__main__":
    main()
