"""The study the batch rows share: SUBJECTS subject folders (Subjects(job): four for newdata) made
of hard links to one subject's files (bench/run.sh's 61 x 73 x 61 x 230 series), so twenty subjects
cost the disk one.

    bandpass     Sub01..Sub20/W4D_rest.nii: the float32 series; root/ZQV/NormTemplate/WBA.nii and
                 WAAL.nii (slabs_84.nii, aal_3mm.nii)
    detrend      Sub01..Sub20/rest_001.nii .. rest_230.nii: its int16 volumes
    regression   Sub01..Sub20/Dswr_001.nii .. Dswr_230.nii: its float32 volumes, c2rw.nii and c3rw.nii
                 tissue maps, rp_a.txt (motion.txt); root/ZQV/Mask/BrainMask.img from mask.nii
    covariates   Sub01..Sub20/DrrW0001.nii .. DrrW0230.nii: the int16 volumes, Brain_mask.nii,
                 c2rcW.nii and c3rcW.nii tissue maps, rp_Wrest.txt (motion.txt); outputs CDrrW... beside them
    newdata      Sub01..Sub04/rest_001.nii .. rest_230.nii: the int16 volumes, and WBA.nii: slabs_84.nii's
                 labels on the subject's own 61 x 73 x 61 grid (turned 5 degrees about z and moved 1.5 mm
                 from the volumes' grid); outputs root/NewData/SubNN/Wr001.nii .. Wr230.nii

    model        Sub01..Sub20/W4D_rest.nii: the float32 series, and WAAL.nii (aal_3mm.nii); the AAL
                 causal connectivity files the regression job reads are written into root by our
                 causal connectivity job (velmoran_batch.py model, before its timed runs)

Outputs of a run are removed by Clear(), inputs are kept between runs.
"""
import os
import shutil

import nibabel
import numpy as np

SUBJECTS = 20
# The NewData row's peer resamples each of a subject's 230 volumes on its own (about 17 s a subject on
# a busy eight-core machine, 20 subjects in each of 1 + BENCH_REPEATS runs), so its study is smaller.
SUBJECTS_OF = {"newdata": 4}


def Subjects(job):
    """How many subject folders the job's study holds (both sides run over all of them)."""
    return SUBJECTS_OF.get(job, SUBJECTS)


def _save(data, path, like, pair=False):
    image = (nibabel.Nifti1Pair if pair else nibabel.Nifti1Image)(data, like.affine)
    image.header.set_data_dtype(data.dtype)
    nibabel.save(image, path)


def _volume(image, t, dtype):
    """Volume t of a series, read alone: the first run of a row prepares its study in the process
    whose peak memory the table reports, so the whole series is never held at once."""
    return np.ascontiguousarray(np.asarray(image.dataobj[..., t]).astype(dtype))


def _link_subjects(study, files, count):
    for s in range(1, count + 1):
        folder = os.path.join(study, f"Sub{s:02d}")
        os.makedirs(folder, exist_ok=True)
        for source in files:
            target = os.path.join(folder, os.path.basename(source))
            if not os.path.exists(target):
                os.link(source, target)


def Prepare(data, work, job):
    """Returns (study folder, data root) of the job, writing what is missing."""
    study = os.path.join(work, job, "study")
    root = os.path.join(work, job, "root")
    source = os.path.join(work, job, "source")
    count = Subjects(job)
    # The batches and the model's jobs write under the data root, and refuse a root that is not there.
    os.makedirs(root, exist_ok=True)
    # A study a larger count left behind (a kept BENCH_DATA) loses its extra subjects: both sides
    # list the study folder, and ours would do them too.
    s = count + 1
    while os.path.isdir(os.path.join(study, f"Sub{s:02d}")):
        shutil.rmtree(os.path.join(study, f"Sub{s:02d}"))
        s += 1
    if os.path.exists(os.path.join(study, f"Sub{count:02d}")):
        return study, root
    os.makedirs(source, exist_ok=True)
    files = []
    if job == "bandpass":
        target = os.path.join(source, "W4D_rest.nii")
        if not os.path.exists(target):
            os.link(os.path.join(data, "series_f32.nii"), target)
        files.append(target)
        # The two atlas templates every filtered series is copied beside.
        templates = os.path.join(root, "ZQV", "NormTemplate")
        os.makedirs(templates, exist_ok=True)
        shutil.copyfile(os.path.join(data, "slabs_84.nii"), os.path.join(templates, "WBA.nii"))
        shutil.copyfile(os.path.join(data, "aal_3mm.nii"), os.path.join(templates, "WAAL.nii"))
    elif job == "model":
        target = os.path.join(source, "W4D_rest.nii")
        if not os.path.exists(target):
            os.link(os.path.join(data, "series_f32.nii"), target)
        labels = os.path.join(source, "WAAL.nii")
        shutil.copyfile(os.path.join(data, "aal_3mm.nii"), labels)
        files += [target, labels]
    elif job == "covariates":
        # The covariate regression batch: int16 volumes, the mask and two tissue maps beside them.
        image = nibabel.load(os.path.join(data, "series_i16.nii"))
        for t in range(image.shape[3]):
            path = os.path.join(source, f"DrrW{t + 1:04d}.nii")
            _save(_volume(image, t, np.int16), path, image)
            files.append(path)
        mask_image = nibabel.load(os.path.join(data, "mask.nii"))
        mask = np.asarray(mask_image.dataobj).astype(np.uint8)
        rng = np.random.default_rng(8)
        for name in ("Brain_mask.nii", "c2rcW.nii", "c3rcW.nii"):
            path = os.path.join(source, name)
            values = mask if name.startswith("Brain") else (mask * rng.random(mask.shape)).astype(np.float32)
            _save(values, path, mask_image)
            files.append(path)
        rp = os.path.join(source, "rp_Wrest.txt")
        shutil.copyfile(os.path.join(data, "motion.txt"), rp)
        files.append(rp)
    else:
        integer = job in ("detrend", "newdata")
        name, dtype = ("series_i16.nii", np.int16) if integer else ("series_f32.nii", np.float32)
        image = nibabel.load(os.path.join(data, name))
        prefix = "rest_" if integer else "Dswr_"
        for t in range(image.shape[3]):
            path = os.path.join(source, f"{prefix}{t + 1:03d}.nii")
            _save(_volume(image, t, dtype), path, image)
            files.append(path)
        if job == "newdata":
            slabs = nibabel.load(os.path.join(data, "slabs_84.nii"))
            angle = np.deg2rad(5.0)
            turn = np.eye(4)
            turn[:2, :2] = [[np.cos(angle), -np.sin(angle)], [np.sin(angle), np.cos(angle)]]
            turn[:3, 3] = [1.5, -1.5, 1.5]
            path = os.path.join(source, "WBA.nii")
            wba = nibabel.Nifti1Image(np.asarray(slabs.dataobj).astype(np.int16), turn @ slabs.affine)
            wba.set_qform(wba.affine, code=4)
            wba.set_sform(wba.affine, code=4)
            nibabel.save(wba, path)
            files.append(path)
        if job == "regression":
            mask_image = nibabel.load(os.path.join(data, "mask.nii"))
            mask = np.asarray(mask_image.dataobj).astype(np.uint8)
            rng = np.random.default_rng(7)
            for name in ("c2rw.nii", "c3rw.nii"):
                path = os.path.join(source, name)
                _save((mask * rng.random(mask.shape)).astype(np.float32), path, mask_image)
                files.append(path)
            rp = os.path.join(source, "rp_a.txt")
            shutil.copyfile(os.path.join(data, "motion.txt"), rp)
            files.append(rp)
            os.makedirs(os.path.join(root, "ZQV", "Mask"), exist_ok=True)
            _save(mask, os.path.join(root, "ZQV", "Mask", "BrainMask.img"), mask_image, pair=True)
    _link_subjects(study, files, count)
    return study, root


def Clear(study, root, job):
    """Removes the outputs of a run (ours or the peer's)."""
    for name in ("ConstructionZQV", "DetrendCoved", "NewData", "peer", os.path.join("ZQV", "RegressCoefficient")):
        shutil.rmtree(os.path.join(root, name), ignore_errors=True)
    if job in ("detrend", "covariates"):
        written = "D" if job == "detrend" else "C"  # outputs beside the inputs
        for s in range(1, Subjects(job) + 1):
            folder = os.path.join(study, f"Sub{s:02d}")
            for name in os.listdir(folder):
                if name.startswith(written):
                    os.remove(os.path.join(folder, name))
