"""Independent check of a prepared data root against the public atlases, with nibabel and openpyxl.

  check_data_root.py DATA_ROOT [TEMPLATES]

Prints one "name value" line per fact; the C++ test compares them with what they must be.
The expected volumes are computed here from the atlases directly, not from the tool's code.
"""
import sys

import nibabel as nib
import numpy as np
import openpyxl

root = sys.argv[1]
templates = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/mricron/templates"

# The system's Brodmann area order: by the text of the area numbers.
AREAS = [1, 10, 11, 13, 17, 18, 19, 2, 20, 21, 22, 23, 24, 25, 27, 28, 29, 3, 30, 31, 32, 33, 34, 35, 36, 37,
         38, 39, 4, 40, 41, 42, 43, 44, 45, 46, 47, 5, 6, 7, 8, 9]
assert AREAS == sorted(AREAS, key=str)


def load(path):
    image = nib.load(path)
    return image, np.asanyarray(image.dataobj)


def fact(name, value):
    print(name, value)


brain_img, brain = load(f"{templates}/ch2bet.nii.gz")
ba_img, ba_atlas = load(f"{templates}/brodmann.nii.gz")
aal_img, aal_atlas = load(f"{templates}/aal.nii.gz")
render = f"{root}/ZQV/RenderTemplate"

# Brodmann render template: area at order k -> 2k-1 left of x = 0 mm, 2k elsewhere.
ours_img, ours = load(f"{render}/BAMNI2mut181217181Mask.nii")
world_x = nib.affines.apply_affine(ba_img.affine,
                                   np.stack(np.meshgrid(np.arange(181), [0], [0], indexing="ij"), -1).reshape(-1, 3))[:, 0]
left = (world_x < 0)[:, None, None]
expected = np.zeros_like(ba_atlas)
for k, area in enumerate(AREAS, start=1):
    expected[(ba_atlas == area) & left] = 2 * k - 1
    expected[(ba_atlas == area) & ~left] = 2 * k
fact("ba_dtype", ours.dtype)
fact("ba_shape", "x".join(map(str, ours.shape)))
fact("ba_affine_equal", int(np.allclose(ours_img.affine, ba_img.affine)))
fact("ba_mismatch", int((ours != expected).sum()))
listed = np.isin(ba_atlas, AREAS)
fact("ba_listed_voxels", int(listed.sum()))
fact("ba_lost_voxels", int((listed & (ours == 0)).sum()))
fact("ba_labelled_voxels", int((ours > 0).sum()))
fact("ba_unlisted_areas", ",".join(str(a) for a in np.unique(ba_atlas[(ba_atlas > 0) & ~listed])))
present = sorted({2 * (AREAS.index(a) + 1) - s for a in np.unique(ba_atlas) if a in AREAS for s in (0, 1)})
labels = sorted(int(v) for v in np.unique(ours) if v > 0)
fact("ba_labels_expected", int(labels == present))
fact("ba_label_count", len(labels))
fact("ba_odd_right_of_midline", int(((ours % 2 == 1) & ~left).sum()))
fact("ba_even_left_of_midline", int(((ours > 0) & (ours % 2 == 0) & left).sum()))

# AAL render template: the atlas's values, mapped through the label table's names (identity here).
ours_aal_img, ours_aal = load(f"{render}/AALMNI2multi181217181Mask.nii")
names = {}
for line in open(f"{templates}/aal.nii.txt"):
    parts = line.split()
    if len(parts) >= 2:
        names[parts[1]] = int(parts[0])
fact("aal_dtype", ours_aal.dtype)
fact("aal_equal_atlas", int(np.array_equal(ours_aal, aal_atlas)))
fact("aal_label_count", len(np.unique(ours_aal)) - 1)
fact("aal_max", int(ours_aal.max()))

# Brain template as shipped.
ours_brain_img, ours_brain = load(f"{render}/ch2bet2multi181217181Mask.nii")
fact("brain_equal", int(np.array_equal(ours_brain, brain) and np.allclose(ours_brain_img.affine, brain_img.affine)))

# Opacity volume.
opacity = np.fromfile(f"{render}/GWCMask.dat", dtype=np.uint8)
fact("gwc_bytes", opacity.size)
opacity = opacity.reshape(brain.shape, order="F")
fact("gwc_nonzero_outside_brain", int(((brain == 0) & (opacity > 0)).sum()))
fact("gwc_brain_voxels_opaque_half", int(((brain > 0) & (opacity >= 128)).sum() > 0.5 * (brain > 0).sum()))
ordered = np.all(np.diff([opacity[brain == v].max() for v in np.unique(brain[brain > 0])]) >= 0)
fact("gwc_rises_with_intensity", int(ordered))

# Region centres: each lies inside its region of the render template.
book = openpyxl.load_workbook(f"{root}/ZQV/ExcelTemplate/BACoord.xlsx")
for sheet, volume, count in (("BA", ours, 84), ("AAL", ours_aal, 116)):
    rows = list(book[sheet].iter_rows(min_row=2, values_only=True))
    fact(f"{sheet}_rows", len(rows))
    outside = 0
    for region, x, y, z, name in rows:
        if (volume == region).any() and volume[x, y, z] != region:
            outside += 1
    fact(f"{sheet}_centres_outside", outside)
    fact(f"{sheet}_regions_numbered", int([r[0] for r in rows] == list(range(1, count + 1))))


# Coarser grids: nearest-neighbour samples of the 1 mm volumes, computed here through the affines.
def nearest(source_img, source, target_img):
    shape = target_img.shape
    ijk = np.stack(np.meshgrid(*[np.arange(n) for n in shape], indexing="ij"), -1).reshape(-1, 3)
    src = np.floor(nib.affines.apply_affine(np.linalg.inv(source_img.affine) @ target_img.affine, ijk) + 0.5).astype(int)
    inside = np.all((src >= 0) & (src < source.shape), axis=1)
    out = np.zeros(len(ijk), dtype=source.dtype)
    out[inside] = source[tuple(src[inside].T)]
    return out.reshape(shape)


for name, path, source_img, source, shape, size in (
        ("wba", f"{root}/ZQV/NormTemplate/WBA.nii", ours_img, ours, (61, 73, 61), 3),
        ("waal", f"{root}/ZQV/NormTemplate/WAAL.nii", ours_aal_img, ours_aal, (61, 73, 61), 3),
        ("brainmask", f"{root}/ZQV/Mask/BrainMask.hdr", brain_img, (brain > 0).astype(np.uint8), (61, 73, 61), 3),
        ("bamask", f"{root}/WorkSpace/Template/BAMask.nii", ours_img, ours, (91, 109, 91), 2)):
    img, data = load(path)
    fact(f"{name}_shape_ok", int(data.shape == shape))
    fact(f"{name}_affine_ok", int(np.allclose(img.affine, [[size, 0, 0, -90], [0, size, 0, -126], [0, 0, size, -72], [0, 0, 0, 1]])))
    fact(f"{name}_mismatch", int((data != nearest(source_img, source, img)).sum()) if data.shape == shape else -1)

for name, code in (("RGB", 128), ("DTIFA", 16)):
    header = nib.Nifti1Header.from_fileobj(open(f"{root}/WorkSpace/Template/{name}.hdr", "rb"))
    fact(f"{name}_datatype", int(header["datatype"]))
    fact(f"{name}_dims", "x".join(str(int(d)) for d in header["dim"][1:4]))
    fact(f"{name}_magic", header["magic"].item().decode())
    fact(f"{name}_voxel", "x".join(f"{float(v):g}" for v in header["pixdim"][1:4]))

# Visual stimulus bitmap, read with struct by the published Windows bitmap layout: 24-bit, no
# compression, grey pixels whose blue bytes, row by row in file order, hold the model's visual time
# course; its given samples (rounded to bytes) are checked here.
import struct  # noqa: E402

bmp = open(f"{root}/ZQV/Task/VisualStimulus.bmp", "rb").read()
magic, file_size, _, _, offset = struct.unpack_from("<2sIHHI", bmp, 0)
info_size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", bmp, 14)
fact("bmp_magic", magic.decode())
fact("bmp_layout", f"{info_size} {width}x{height} planes {planes} bits {bits} compression {compression} offset {offset}")
stride = (3 * width + 3) // 4 * 4
fact("bmp_size_ok", int(file_size == len(bmp) == offset + stride * abs(height)))
rows = np.frombuffer(bmp, dtype=np.uint8, offset=offset).reshape(abs(height), stride)[:, :3 * width]
pixels = rows.reshape(abs(height), width, 3)
fact("bmp_grey", int(np.all(pixels[..., 0] == pixels[..., 1]) and np.all(pixels[..., 1] == pixels[..., 2])))
blue = pixels[..., 0].reshape(-1)
GIVEN = {0: 20.6504, 1: 11.561, 9: 32.0, 59: 26.4959, 60: 225.3496, 62: 255.0, 65: 83.3089, 66: 14.8293,
         126: 254.9837, 130: 131.0488, 191: 255.0, 195: 181.9512, 196: 14.065, 255: 17.3496}
fact("bmp_given_samples_off", sum(int(blue[s] != round(v)) for s, v in GIVEN.items()))
fact("bmp_smallest_at", ",".join(str(i) for i in np.flatnonzero(blue == blue.min())))
