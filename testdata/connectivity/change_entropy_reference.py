"""Reference matrices of the change and entropy connectivity members, written with numpy and scipy
from the method descriptions alone, to check the library's matrices record by record.

usage: change_entropy_reference.py DATA DTYPE LABELS NX NY NZ N REGIONS MEMBER[,MEMBER...] A00 .. A23

DATA   the series: at least N volumes of NX*NY*NZ values (x fastest), DTYPE float32 or int16
LABELS one int32 label per voxel (region k = label k, 0 = none); region k's voxel list is its voxels
       in storage order, as the label-indexed region table holds it
N      the time points read (the series length)
REGIONS the matrix size n: the label-indexed table has slots 1 .. n
MEMBER change-sync, change-async, entropy-sync, entropy-async (Brodmann, p cut-offs),
       aal-entropy-sync, aal-entropy-async (no p cut-offs)
A00 .. A23 the first three rows of the voxel-to-world affine (millimetres)

Prints, per member in the order given, one line per record (i, j) in row-major order with the seven
fields: synchronous weight, synchronous flag, asynchronous weight, asynchronous flag,
synchronous p, asynchronous p, centroid distance.

Where the description leaves room, this follows the library's documented sound choices:
- a mean series without variance (a region with no voxels, or a constant one) has r = 0 exactly;
  evaluated literally, rounding in N*sum(a*a) - sum(a)^2 could give a tiny spurious r (and a
  tiny weight with p 0.5) or the square root of a negative number;
- both datatypes use the same counting and decision rules (the description already says so for
  these members);
- series values are read without intensity scaling.
"""
import sys

import numpy as np
from scipy import special

ABSENT = 100000.0


def read_inputs(argv):
    data_path, dtype, label_path = argv[1:4]
    nx, ny, nz, n_time, n = (int(v) for v in argv[4:9])
    members = argv[9].split(",")
    affine = np.array([float(v) for v in argv[10:22]]).reshape(3, 4)
    volume = nx * ny * nz
    raw = np.fromfile(data_path, dtype=np.float32 if dtype == "float32" else np.int16)
    data = raw[: volume * n_time].reshape(n_time, volume).astype(np.float64)
    labels = np.fromfile(label_path, dtype=np.int32)
    return data, labels, (nx, ny, nz), n_time, n, members, affine


def region_series(data, labels, shape, n, affine, offset):
    """Mean series (float32) and centroids of regions 1 .. n at divisor voxel count + offset.

    Voxel values and world coordinates are summed in double; the coordinates of one voxel are the
    float32 result of the affine, the series values are held as float32."""
    nx, ny, _ = shape
    n_time = data.shape[0]
    series = np.zeros((n + 1, n_time), dtype=np.float32)
    centroids = np.zeros((n + 1, 3))
    for k in range(1, n + 1):
        voxels = np.flatnonzero(labels == k)
        total = np.zeros(n_time)
        coordinate_sum = np.zeros(3)
        for v in voxels:
            total += data[:, v]
            ijk = np.array([v % nx, (v // nx) % ny, v // (nx * ny), 1.0])
            coordinate_sum += (affine @ ijk).astype(np.float32).astype(np.float64)
        series[k] = (total / (len(voxels) + offset)).astype(np.float32)
        centroids[k] = coordinate_sum / (len(voxels) + offset)
    return series, centroids


def correlation(a, b):
    """Pearson r with 1e-5 added to the denominator; 0 when either series has no variance."""
    if np.all(a == a[0]) or np.all(b == b[0]):
        return 0.0
    a = a.astype(np.float64)
    b = b.astype(np.float64)
    m = len(a)
    numerator = m * np.sum(a * b) - np.sum(a) * np.sum(b)
    denominator = np.sqrt(m * np.sum(a * a) - np.sum(a) ** 2) * np.sqrt(m * np.sum(b * b) - np.sum(b) ** 2)
    return numerator / (denominator + 1e-5)


def t_test_p(t, df):
    """Two-sided Student p, I_{df/(df+t^2)}(df/2, 1/2); 0.5 for |t| below 1e-9."""
    if abs(t) < 1e-9:
        return 0.5
    return float(special.betainc(df / 2.0, 0.5, df / (df + t * t)))


def counts(a, b, same_direction):
    """Forward and backward ratios of one-step-lagged change pairs over T = N - 2 pairs."""
    n_time = len(a)
    pairs = n_time - 2
    da = np.sign(np.diff(a.astype(np.float64)))
    db = np.sign(np.diff(b.astype(np.float64)))
    if same_direction:
        follows = lambda u, v: u == v                      # both up, both down, or both unchanged
    else:
        follows = lambda u, v: (u * v) < 0                 # one up, the other down
    forward = np.count_nonzero(follows(da[0:pairs], db[1:pairs + 1]))
    backward = np.count_nonzero(follows(da[1:pairs + 1], db[0:pairs]))
    return forward / (pairs + 1e-11), backward / (pairs + 1e-11)


def weight_of(x, synchronous):
    """(weight, keeps p): 33 at saturation, x ln((1+x)/(1-x)) inside, none for the wrong sign."""
    if np.isnan(x):
        return 0.0, False
    if synchronous:
        if x >= 1:
            return 33.0, True
        if x <= 0:
            return 0.0, False
    else:
        if x <= -1:
            return 33.0, True
        if x >= 0:
            return 0.0, False
    return x * np.log((1 + x) / (1 - x)), True


def empty_matrix(n):
    m = np.zeros((n, n, 7))
    m[:, :, 4] = ABSENT
    m[:, :, 5] = ABSENT
    m[:, :, 6] = ABSENT
    return m


def change_matrix(rows, row_c, cols, col_c, n, synchronous):
    n_time = rows.shape[1]
    m = empty_matrix(n)
    for i in range(1, n + 1):
        for j in range(i + 1, n + 1):
            a, b = rows[i], cols[j]
            forward, backward = counts(a, b, synchronous)
            r = correlation(a, b)
            t = r * np.sqrt(n_time - 2) / np.sqrt(1 - r * r)
            p = t_test_p(t, n_time - 2)
            record = m[i - 1, j - 1]
            record[6] = np.linalg.norm(row_c[i] - col_c[j])
            if backward <= forward and backward > 0.5:
                w, keep = weight_of(r * forward, synchronous)
                sign = 1.0
            elif backward > forward and forward > 0.5:
                w, keep = weight_of(r * backward, synchronous)
                sign = -1.0
            else:
                w, keep = 0.0, False
            if keep:
                record[0], record[4] = sign * w, p
    # Closing pass: diagonal defaults, negative weights move to the mirror record, distances mirror.
    for i in range(n):
        for j in range(n):
            if i == j:
                m[i, j, 0] = m[i, j, 2] = 0.0
                m[i, j, 4] = m[i, j, 5] = ABSENT
                m[i, j, 6] = 0.0
                continue
            if m[i, j, 0] < 0:
                m[j, i, 0], m[j, i, 4] = -m[i, j, 0], m[i, j, 4]
                m[i, j, 0], m[i, j, 4] = 0.0, ABSENT
            m[j, i, 6] = m[i, j, 6]
    return m


def entropy_p(r, t, df, synchronous, cut_offs):
    if not cut_offs:
        return t_test_p(t, df)
    if synchronous:
        if r > 0.99:
            return 0.0
        if r <= 0:
            return ABSENT
        if t > 9.4:
            return 1e-18
    else:
        if r < -0.99:
            return 0.0
        if r >= 0:
            return ABSENT
        if t < -9.4:
            return 1e-18
    return t_test_p(t, df)


def entropy_matrix(rows, row_c, cols, col_c, n, synchronous, cut_offs):
    n_time = rows.shape[1]
    m = empty_matrix(n)
    for i in range(1, n + 1):
        for j in range(1, n + 1):
            a, b = rows[i], cols[j]
            forward, backward = counts(a, b, synchronous)
            r = correlation(a, b)
            t = r * np.sqrt(n_time - 2) / np.sqrt(1 - r * r)
            p = entropy_p(r, t, n_time - 2, synchronous, cut_offs)
            record = m[i - 1, j - 1]
            record[6] = np.linalg.norm(row_c[i] - col_c[j])
            if backward > forward or not forward > 0.5:
                continue
            w, keep = weight_of(r * forward, synchronous)
            if keep:
                record[0], record[4] = w, p
    for i in range(n):
        for j in range(n):
            if i == j:
                m[i, j, 0], m[i, j, 4], m[i, j, 6] = 0.0, ABSENT, 0.0
                continue
            if m[i, j, 0] < 0:
                m[i, j, 0], m[i, j, 4] = 0.0, ABSENT
            m[j, i, 6] = m[i, j, 6]
    return m


def main(argv):
    data, labels, shape, n_time, n, members, affine = read_inputs(argv)
    rows, row_c = region_series(data, labels, shape, n, affine, 1e-7)
    cols, col_c = region_series(data, labels, shape, n, affine, 1e-9)
    out = []
    for member in members:
        synchronous = member.endswith("-sync")
        if member.startswith("change"):
            m = change_matrix(rows, row_c, cols, col_c, n, synchronous)
        else:
            m = entropy_matrix(rows, row_c, cols, col_c, n, synchronous, not member.startswith("aal"))
        for record in m.reshape(n * n, 7):
            out.append(" ".join(repr(float(v)) for v in record))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv)
