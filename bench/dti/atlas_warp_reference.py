#!/usr/bin/python3
"""atlas_warp_reference.py DATA [REPEATS]: the AAL atlas pulled onto a subject's 2 mm grid through
"T1_seg_sn.mat" (make_atlas_warp_data.py), in numpy, the peer of atlas_warp_bench.

The same work as ours: the reference voxels' subject positions (1-based), the deformation
    subject(t) = Affine (t + d(t)),  d_c(t) = sum_ijk Tr[i,j,k,c] B1_i(t1) B2_j(t2) B3_k(t3)  (DCT-II)
inverted by the same fixed-point iteration t <- Affine^-1 s - d(t) from t = Affine^-1 s, every voxel
at once (the ones still moving by 0.01 voxel or more, for at most 30 steps), the displacement
evaluated separably (one small matrix product per axis); then the atlas read by nearest neighbour
(only points within the outermost voxel centres, ties rounded up: map_coordinates(order=0)'s rule)
by direct indexing. Reading the images is not timed; reading the .mat file and the warp are.
The check is the sum of the warped labels.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import nibabel  # noqa: E402
import numpy as np  # noqa: E402
import scipy.io  # noqa: E402
from bench_report import blas_threads, report, time_repeats  # noqa: E402

folder = os.path.join(sys.argv[1], "atlas_warp")
repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
atlas_image = nibabel.load(os.path.join(folder, "aal.nii"))
atlas = np.asarray(atlas_image.dataobj)
atlas_flat = atlas.ravel(order="F")
ref_image = nibabel.load(os.path.join(folder, "ref.nii"))
rdim = ref_image.shape[:3]
one_based = np.eye(4)
one_based[:3, 3] = 1.0  # 0-based voxel -> 1-based voxel


def basis(x, n, k):
    """The orthonormal DCT-II basis over n points at 1-based positions x (len(x) x k)."""
    b = np.sqrt(2.0 / n) * np.cos((np.pi / (2.0 * n)) * (2.0 * x - 1.0)[:, None] * np.arange(k)[None, :])
    b[:, 0] = 1.0 / np.sqrt(n)
    return b


def displacement(t, tr, dim):
    """d(t) for points t (n x 3, 1-based), in blocks of points so the partial sums stay in cache."""
    k1, k2, k3, _ = tr.shape
    d = np.empty_like(t)
    for begin in range(0, len(t), 16384):
        block = t[begin:begin + 16384]
        n = len(block)
        # sum_i B1_i Tr[i, j, k, c], then over j, then over k.
        partial = basis(block[:, 0], dim[0], k1) @ tr.reshape(k1, -1)
        partial = np.einsum("nj,njr->nr", basis(block[:, 1], dim[1], k2), partial.reshape(n, k2, k3 * 3))
        d[begin:begin + n] = np.einsum("nk,nkc->nc", basis(block[:, 2], dim[2], k3), partial.reshape(n, k3, 3))
    return d


def work():
    mat = scipy.io.loadmat(os.path.join(folder, "T1_seg_sn.mat"))
    affine, tr = mat["Affine"], mat["Tr"]
    vg = mat["VG"][0, 0]
    dim = vg["dim"].ravel().astype(int)
    template_to_atlas = np.linalg.inv(atlas_image.affine) @ vg["mat"]
    # Subject voxels (1-based) of every reference voxel, x fastest; then their start points.
    voxels = np.stack(np.meshgrid(*[np.arange(n, dtype=float) for n in rdim], indexing="ij"), -1).reshape(-1, 3, order="F")
    start = voxels @ np.linalg.inv(affine)[:3, :3].T + (np.linalg.inv(affine) @ one_based)[:3, 3]
    t = start.copy()
    moving = np.arange(len(t))
    for _ in range(30):
        following = start[moving] - displacement(t[moving], tr, dim)
        still = np.abs(following - t[moving]).max(axis=1) >= 0.01
        t[moving] = following
        moving = moving[still]
        if len(moving) == 0:
            break
    a = t @ template_to_atlas[:3, :3].T + template_to_atlas[:3, 3]
    inside = np.all((a >= 0.0) & (a <= np.array(atlas.shape) - 1.0), axis=1)
    inside[moving] = False  # not converged in 30 steps: label 0
    index = np.floor(a[inside] + 0.5).astype(np.int64)
    labels = np.zeros(len(t), atlas.dtype)
    labels[inside] = atlas_flat[index[:, 0] + atlas.shape[0] * (index[:, 1] + atlas.shape[1] * index[:, 2])]
    return labels.reshape(rdim, order="F"), len(moving)


time_repeats(repeats, work)
warped, unconverged = work()
report(threads=blas_threads(), check=int(warped.astype(np.int64).sum()),
       says=f"numpy fixed-point DCT inversion + nearest-neighbour pull of aal.nii onto 91x109x91 2 mm, "
            f"uint8; {unconverged} unconverged; label sum")
