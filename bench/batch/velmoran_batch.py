#!/usr/bin/python3
"""velmoran_batch.py BUILD DATA bandpass|detrend|regression|covariates|newdata|model [REPEATS]: our side of the batch rows.

Times `velmoran --headless --command ... --choose STUDY` on the study of batch_study.py (twenty
subjects; four for newdata), files read and written included, as a person runs the batch: one
untimed run first (the page cache and the output folders as a repeated run finds them), then
REPEATS timed runs. The check is the sum of the first subject's outputs (of their squares for the
regression). Peak memory (bench/run.sh's column) is the program's: one subject's series, and up to
two more in the batches that read the next subject and write the previous one while one is computed.
"""
import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import nibabel  # noqa: E402
import numpy as np  # noqa: E402
import model_job_reference  # noqa: E402
from batch_study import Clear, Prepare, Subjects  # noqa: E402

COMMANDS = {
    "bandpass": ["--command", "32870", "--press", "Starting filter"],
    "detrend": ["--command", "32859"],
    # Motion parameters only: with the global, white-matter and CSF means (each near the voxels' common
    # level) beside the intercept, how the level splits between them is ill-conditioned on this data.
    "regression": ["--command", "32875", "--press", "global mean signal", "--press", "mean white matter signal",
                   "--press", "mean CSF signal", "--press", "Starting regression"],
    # The document's covariate regression: motion, global, white-matter and CSF means, outputs beside the inputs.
    "covariates": ["--command", "32863"],
    # Every subject's 230 volumes onto its WBA image's grid, into root/NewData.
    "newdata": ["--command", "32833"],
    # The Olvessa dialog's regression-coefficient job on the AAL atlas (the causal files made first).
    "model": ["--command", "32808", "--press", "AAL", "--press", "Obtain Regress Coefficient"],
}
# The causal connectivity files the regression job reads, written untimed before the timed runs.
CAUSAL = [["--command", "32808", "--press", "AAL", "--press", kind, "--press", "Obtain  Causal Connectivity"]
          for kind in ("Synchronous", "Asynchronous")]


def outputs(study, root, job):
    if job == "bandpass":
        return [os.path.join(root, "ConstructionZQV", "Sub01", "W4D_rest.nii")]
    if job == "detrend":
        return sorted(glob.glob(os.path.join(study, "Sub01", "Drest_*.nii")))
    if job == "newdata":
        return sorted(glob.glob(os.path.join(root, "NewData", "Sub01", "Wr*.nii")))
    if job == "covariates":
        return sorted(glob.glob(os.path.join(study, "Sub01", "CDrrW*.nii")))
    return sorted(glob.glob(os.path.join(root, "DetrendCoved", "Sub01", "CDswr_*.nii")))


def output_sum(path, power):
    """The sum of an output's values (or of their squares), read one volume at a time and without a
    memory map: the peak memory the row reports is the largest of this process's and the program's, and a
    whole series held in float64 here (with the mapped file and its float32 copy, about a gigabyte) would
    stand in the program's place."""
    image = nibabel.load(path, mmap=False)
    if len(image.shape) < 4:
        return (np.asarray(image.dataobj, dtype=np.float64) ** power).sum()
    return sum((np.asarray(image.dataobj[..., t], dtype=np.float64) ** power).sum() for t in range(image.shape[3]))


def main():
    build, data, job = sys.argv[1], sys.argv[2], sys.argv[3]
    repeats = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    study, root = Prepare(data, os.path.join(data, "batch"), job)
    environment = dict(os.environ, VELMORAN_DATA_ROOT=root, QT_QPA_PLATFORM="offscreen")
    program = [os.path.join(build, "Velmoran", "velmoran"), "--headless"]
    command = program + COMMANDS[job] + ["--choose", study]
    if job == "model" and not all(os.path.exists(f) for f in model_job_reference.causal_files(root)):
        for causal in CAUSAL:
            run = subprocess.run(program + causal[:-2] + ["--choose", study] + causal[-2:], env=environment,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            if run.returncode != 0:
                sys.exit(f"the causal connectivity job ended with {run.returncode}:\n{run.stdout}")
    seconds = []
    for attempt in range(1 + max(1, repeats)):  # the first run is untimed
        Clear(study, root, job)
        start = time.perf_counter()
        run = subprocess.run(command, env=environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if attempt > 0:
            seconds.append(time.perf_counter() - start)
        if run.returncode != 0:
            sys.exit(f"velmoran ended with {run.returncode}:\n{run.stdout}")
    seconds.sort()
    print(f"result {seconds[0]:.6f} {seconds[len(seconds) // 2]:.6f} {len(seconds)}")
    # The regression's residuals sum to about 0 (the global mean carries each voxel's level), so its check
    # is their sum of squares.
    power = 2 if job in ("regression", "covariates") else 1
    if job == "model":
        records = np.fromfile(model_job_reference.regression_file(root, peer=False), dtype=model_job_reference.RECORD)
        check = model_job_reference.check_of(records[:model_job_reference.N])
    else:
        check = sum(output_sum(p, power) for p in outputs(study, root, job))
    Clear(study, root, job)
    print(f"threads {os.cpu_count()}")
    print(f"check {check:.10g}")
    print(f"says velmoran --headless {' '.join(COMMANDS[job])} on {Subjects(job)} subjects: files read, processed and written")


if __name__ == "__main__":
    main()
