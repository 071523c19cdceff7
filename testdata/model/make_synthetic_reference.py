#!/usr/bin/python3
"""Reference filtered network activity of the synthetic series (synthetic_reference.txt).

Subject 7 with the clock fixed at 1700000000 s: region k's drive (k = 0 .. 5) is 488 draws of the
Windows C run-time generator (x = x * 214013 + 2531011, result (x >> 16) & 0x7FFF) seeded with
7 * 7 + k + 1700000000, each over 32767.000000001, as float32; the six-node network runs in float32;
the kernel is the difference of Gaussians rounded to float32; each region's activity is filtered
with numpy.correlate(fx, fht, 'valid')[:460]. Lines "hr region t value".
"""
import math

import numpy as np

SUBJECT, CLOCK = 7, 1700000000


def draws(seed, count):
    x = seed & 0xFFFFFFFF
    out = []
    for _ in range(count):
        x = (x * 214013 + 2531011) & 0xFFFFFFFF
        out.append(((x >> 16) & 0x7FFF) / 32767.000000001)
    return np.array(out, dtype=np.float32)


def filtered_activity(subject, clock):
    """The six regions' filtered activity, shape (6, 460), for a subject and a clock value."""
    f32 = np.float32
    v = [draws(7 * subject + k + clock, 488) for k in range(6)]
    x = np.zeros((6, 488), dtype=np.float32)
    for t in range(487):
        x1, x2, x3, x4, x5, x6 = x[:, t]
        x[0, t + 1] = f32(0.18) * x1 + f32(0.25) * v[0][t] - f32(0.57) * x3
        x[1, t + 1] = f32(0.15) * x2 + f32(0.85) * x1 + f32(6e-7) * v[1][t]
        x[2, t + 1] = f32(0.19) * x3 + f32(0.405) * x4 + f32(0.405) * x6 + f32(1e-7) * v[2][t]
        x[3, t + 1] = f32(0.17) * x4 + f32(0.83) * x2 + f32(3e-7) * v[3][t]
        x[4, t + 1] = f32(0.16) * x5 - f32(0.59) * x3 + f32(0.25) * v[4][t]
        x[5, t + 1] = f32(0.169) * x6 + f32(0.215) * x2 + f32(0.615) * x5 + f32(5e-7) * v[5][t]
    a1 = 0.6 * 173.29 * 0.04 / (2.5 * 3.1415926 * 2.5)
    a2 = 0.905 * 0.6 * 0.04
    a3 = 1.0 - 0.905
    fht = np.array([a1 * math.exp(-(t - 5.0) ** 2 / (2 * 2.5 ** 2)) - a2 * math.exp(-(t - 16.0) ** 2 / (2 * 3.0 ** 2))
                    - a3 * math.exp(-(t - 1.5) ** 2 / 2.0) for t in range(28)], dtype=np.float32)
    return np.array([np.correlate(x[region], fht, 'valid')[:460] for region in range(6)])


def main():
    hr = filtered_activity(SUBJECT, CLOCK)
    lines = []
    for region in range(6):
        lines += ["hr %d %d %.9g" % (region, t, hr[region][t]) for t in range(460)]
    with open("synthetic_reference.txt", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
