#!/usr/bin/python3
"""Reference voxel-pair Fisher-z region scores, by numpy, from the correlation as the system defines it:
r = (T Sxy - Sx Sy) / (sqrt(T Sxx - Sx^2) sqrt(T Syy - Sy^2) + 0.00001), z = arctanh(r).

Usage: voxel_pair_reference.py INPUT.bin OUT.txt
INPUT.bin (little-endian int32 unless said): T, V, R, then V*T float64 voxel series (voxel-major),
then for each region its voxel count and the voxel indexes (into the V series).
OUT.txt: for every region pair i < j, one line:
  i j P N ObtainP ObtainN Mean TValue TValueNew
"""
import sys

import numpy as np


def read(path):
    raw = open(path, "rb").read()
    t, v, r = np.frombuffer(raw[:12], dtype="<i4")
    pos = 12
    series = np.frombuffer(raw[pos:pos + 8 * v * t], dtype="<f8").reshape(v, t)
    pos += 8 * v * t
    regions = []
    for _ in range(r):
        n = int(np.frombuffer(raw[pos:pos + 4], dtype="<i4")[0])
        pos += 4
        regions.append(np.frombuffer(raw[pos:pos + 4 * n], dtype="<i4").copy())
        pos += 4 * n
    return int(t), series, regions


def correlations(a, b, t):
    sx, sy = a.sum(1)[:, None], b.sum(1)[None, :]
    sxx, syy = (a * a).sum(1)[:, None], (b * b).sum(1)[None, :]
    num = t * (a @ b.T) - sx * sy
    den = np.sqrt(np.maximum(t * sxx - sx * sx, 0)) * np.sqrt(np.maximum(t * syy - sy * sy, 0)) + 0.00001
    return num, num / den


def step(n):
    return 1 if n < 400 else (2 if n <= 800 else 4)


def tvalue(z):
    n = z.size
    mean = z.sum() / (n + 1e-7)
    q = ((z - mean) ** 2).sum()
    e = np.sqrt(q) if n < 2 else np.sqrt(q / (n * (n - 1)))
    return mean / (e + 1e-6)


def main():
    t, series, regions = read(sys.argv[1])
    with open(sys.argv[2], "w") as out:
        for i in range(len(regions)):
            for j in range(i + 1, len(regions)):
                a, b = series[regions[i]], series[regions[j]]
                num, r = correlations(a, b, t)
                with np.errstate(divide="ignore", invalid="ignore"):
                    zpos = np.where(r >= 1, 33.0, np.arctanh(np.clip(r, -1, 1)))
                    zneg = np.where(r <= -1, -33.0, np.arctanh(np.clip(r, -1, 1)))
                    zmean = np.where(r >= 1, 1.0, np.where(r <= -1, -1.0, np.arctanh(np.clip(r, -1, 1))))
                    zboth = np.where(r >= 1, 33.0, np.where(r <= -1, -33.0, np.arctanh(np.clip(r, -1, 1))))
                ns, ms = step(len(regions[i])), step(len(regions[j]))
                sub_num, sub_r = num[::ns, ::ms], r[::ns, ::ms]
                with np.errstate(divide="ignore", invalid="ignore"):
                    sub_pos = np.where(sub_r >= 1, 33.0, np.arctanh(np.clip(sub_r, -1, 1)))
                    sub_neg = np.where(sub_r <= -1, -33.0, np.arctanh(np.clip(sub_r, -1, 1)))
                p = sub_pos[sub_num > 0].sum() / 20000.0000001
                n = sub_neg[sub_num < 0].sum() / 20000.0000001
                op = zpos[num > 0].sum() / 2000.0
                on = zneg[num < 0].sum() / 2000.0000001
                mean = zmean.sum() / (a.shape[0] * b.shape[0] + 1e-7)
                tv = tvalue(zboth.ravel())
                tn = tvalue(zboth[np.abs(r) >= 0.2])
                out.write(f"{i} {j} {p!r} {n!r} {op!r} {on!r} {mean!r} {tv!r} {tn!r}\n")


if __name__ == "__main__":
    main()
