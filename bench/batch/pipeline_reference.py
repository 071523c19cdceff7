#!/usr/bin/python3
"""pipeline_reference.py DATA bandpass|detrend|regression|covariates|newdata|model [REPEATS]: the same batch in one Python run.

For each subject of batch_study.py (twenty; four for newdata), as a careful numpy user writes it:
  bandpass    nibabel load of the float32 series; scipy.fft.rfft/irfft (workers=-1) of each voxel's
              series less its mean, zero-padded to 512, frequencies 3..105 kept (0.003-0.103 Hz at
              TR 2 s); float32 series saved beside copies of the two atlas templates.
  detrend     nibabel load of the 230 int16 volumes; numpy.polyfit(deg=3) of every voxel at once;
              the cubic trend without its constant removed, rounded to int16; 230 volumes saved.
  regression  nibabel load of the 230 float32 volumes, mask, tissue maps and motion file; regressors:
              the six motion parameters (ours with only "motion parameters" checked);
              numpy.linalg.lstsq over the voxels inside the mask; residuals (intercept kept) saved
              as 230 float32 volumes.
  newdata     for each of the 230 int16 volumes: nibabel load, resample_from_to(order=0) onto the
              subject's WBA.nii grid, nibabel save as Wr001.nii .. Wr230.nii.
  covariates  nibabel load of the 230 int16 volumes, mask, tissue maps and motion file; regressors:
              the six motion parameters and the global, white-matter and CSF means of each volume;
              numpy.linalg.lstsq over the voxels inside the mask; residuals (intercept kept) saved as
              230 float32 volumes.
  model       the regression-coefficient job of the Olvessa dialog on the AAL atlas: model_job_reference.py
              (it reads the causal connectivity files velmoran_batch.py model wrote into the study's root).
Outputs go to the study's root/peer. One untimed run comes first, then REPEATS timed runs. The
check is the sum of the first subject's outputs (of their squares for the regression).
"""
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nibabel  # noqa: E402
import numpy as np  # noqa: E402
import scipy.fft  # noqa: E402
from nibabel.processing import resample_from_to  # noqa: E402
import model_job_reference  # noqa: E402
from batch_study import SUBJECTS, Clear, Prepare, Subjects  # noqa: E402

NT = 230


def save(data, path, like):
    image = nibabel.Nifti1Image(data, like.affine)
    image.header.set_data_dtype(data.dtype)
    nibabel.save(image, path)


def volumes(folder, prefix, dtype):
    images = [nibabel.load(os.path.join(folder, f"{prefix}{t + 1:03d}.nii")) for t in range(NT)]
    return images[0], np.stack([np.asarray(i.dataobj, dtype=dtype) for i in images])  # (t, x, y, z)


def bandpass(folder, out, templates):
    for name in ("WBA.nii", "WAAL.nii"):
        shutil.copyfile(os.path.join(templates, name), os.path.join(out, name))
    image = nibabel.load(os.path.join(folder, "W4D_rest.nii"))
    data = np.asarray(image.dataobj)
    series = data.T.reshape(NT, -1)  # time x voxels, no copy (the file's order: x fastest, time slowest)
    centred = series - series.mean(axis=0, dtype=np.float64).astype(np.float32)
    spectrum = scipy.fft.rfft(centred, n=512, axis=0, workers=-1)
    spectrum[:3] = 0
    spectrum[106:] = 0
    result = scipy.fft.irfft(spectrum, n=512, axis=0, workers=-1)[:NT].astype(np.float32).reshape(data.T.shape).T
    save(result, os.path.join(out, "W4D_rest.nii"), image)
    return result


def detrend(folder, out):
    first, y = volumes(folder, "rest_", np.float64)
    t = np.arange(NT, dtype=np.float64)
    flat = y.reshape(NT, -1)
    c3, c2, c1, _ = np.polyfit(t, flat, 3)
    result = np.rint(flat - np.outer(t ** 3, c3) - np.outer(t ** 2, c2) - np.outer(t, c1)).astype(np.int16)
    result = result.reshape(y.shape)
    for k in range(NT):
        save(result[k], os.path.join(out, f"Drest_{k + 1:03d}.nii"), first)
    return result


def regression(folder, out, mask):
    first, y = volumes(folder, "Dswr_", np.float32)
    wm = np.asarray(nibabel.load(os.path.join(folder, "c2rw.nii")).dataobj, dtype=np.float64)
    csf = np.asarray(nibabel.load(os.path.join(folder, "c3rw.nii")).dataobj, dtype=np.float64)
    motion = np.loadtxt(os.path.join(folder, "rp_a.txt"))[:NT]
    inside = y[:, mask].astype(np.float64)  # (t, voxels)
    design = np.column_stack([np.ones(NT), motion])
    beta, *_ = np.linalg.lstsq(design, inside, rcond=None)
    result = np.zeros(y.shape, np.float32)
    result[:, mask] = inside - design[:, 1:] @ beta[1:]
    for k in range(NT):
        save(result[k], os.path.join(out, f"CDswr_{k + 1:03d}.nii"), first)
    return result


def covariates(folder, out):
    first = nibabel.load(os.path.join(folder, "DrrW0001.nii"))
    y = np.stack([np.asarray(nibabel.load(os.path.join(folder, f"DrrW{t + 1:04d}.nii")).dataobj) for t in range(NT)])
    mask = np.asarray(nibabel.load(os.path.join(folder, "Brain_mask.nii")).dataobj) != 0
    wm = np.asarray(nibabel.load(os.path.join(folder, "c2rcW.nii")).dataobj, dtype=np.float64)[mask]
    csf = np.asarray(nibabel.load(os.path.join(folder, "c3rcW.nii")).dataobj, dtype=np.float64)[mask]
    motion = np.loadtxt(os.path.join(folder, "rp_Wrest.txt"))[:NT]
    inside = y[:, mask].astype(np.float64)  # (t, voxels)
    count = mask.sum() + 1e-10
    means = np.column_stack([inside.sum(axis=1), inside @ wm, inside @ csf]) / count
    design = np.column_stack([np.ones(NT), motion, means])
    beta, *_ = np.linalg.lstsq(design, inside, rcond=None)
    result = np.zeros(y.shape, np.float32)
    result[:, mask] = inside - design[:, 1:] @ beta[1:]
    for k in range(NT):
        save(result[k], os.path.join(out, f"CDrrW{k + 1:04d}.nii"), first)
    return result


def newdata(folder, out):
    reference = nibabel.load(os.path.join(folder, "WBA.nii"))
    grid = (reference.shape, reference.affine)
    total = 0.0
    for t in range(NT):
        moved = resample_from_to(nibabel.load(os.path.join(folder, f"rest_{t + 1:03d}.nii")), grid, order=0, cval=0)
        nibabel.save(moved, os.path.join(out, f"Wr{t + 1:03d}.nii"))
        total += np.asarray(moved.dataobj, dtype=np.float64).sum()
    return np.float64(total)


def main():
    data, job = sys.argv[1], sys.argv[2]
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    study, root = Prepare(data, os.path.join(data, "batch"), job)
    mask = None
    if job == "regression":
        mask = np.asarray(nibabel.load(os.path.join(root, "ZQV", "Mask", "BrainMask.img")).dataobj) != 0
    seconds = []
    check = 0.0
    if job == "model" and not all(os.path.exists(f) for f in model_job_reference.causal_files(root)):
        sys.exit("no causal connectivity files: run velmoran_batch.py BUILD DATA model first, which writes them")
    for attempt in range(1 + max(1, repeats)):  # the first run is untimed
        Clear(study, root, job)
        start = time.perf_counter()
        if job == "model":
            check = model_job_reference.run(study, root, SUBJECTS)
            if attempt > 0:
                seconds.append(time.perf_counter() - start)
            continue
        for s in range(1, Subjects(job) + 1):
            folder = os.path.join(study, f"Sub{s:02d}")
            out = os.path.join(root, "peer", f"Sub{s:02d}")
            os.makedirs(out, exist_ok=True)
            if job == "bandpass":
                result = bandpass(folder, out, os.path.join(root, "ZQV", "NormTemplate"))
            elif job == "detrend":
                result = detrend(folder, out)
            elif job == "covariates":
                result = covariates(folder, out)
            elif job == "newdata":
                result = newdata(folder, out)
            else:
                result = regression(folder, out, mask)
            if s == 1:  # the regression's residuals sum to about 0: its check is their sum of squares
                check = (result.astype(np.float64) ** (2 if job in ("regression", "covariates") else 1)).sum()
        if attempt > 0:
            seconds.append(time.perf_counter() - start)
    Clear(study, root, job)
    seconds.sort()
    print(f"result {seconds[0]:.6f} {seconds[len(seconds) // 2]:.6f} {len(seconds)}")
    print(f"threads {os.cpu_count()}")
    print(f"check {check:.10g}")
    tool = {"bandpass": "scipy.fft (workers=-1)", "detrend": "numpy.polyfit",
            "model": "numpy (FDR lists, np.add.reduceat region means, lstsq per region and pass)",
            "newdata": "nibabel.processing.resample_from_to (order 0)"}.get(job, "numpy.linalg.lstsq")
    print(f"says nibabel + {tool} "
          f"on {Subjects(job)} subjects in one Python run: files read, processed and written")


if __name__ == "__main__":
    main()
