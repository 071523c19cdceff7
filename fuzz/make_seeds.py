#!/usr/bin/python3
"""Makes the seed corpora in corpus/<reader>/ from real files of Debian's packages.

Run with Debian's Python (python3-nibabel, python3-scipy, python3-openpyxl, python3-pydicom,
mricron-data):
    /usr/bin/python3 fuzz/make_seeds.py [DATA_ROOT]
DATA_ROOT (optional) is a data root made by prepare-data-root; its region-centre workbook, written by
the program's own workbook writer, joins the workbook seeds, and its stimulus bitmap the bitmap seeds.

Seeds are kept small (a fuzzer mutates whole inputs): real files of a few kilobytes are copied as
they are; the 181 x 217 x 181 atlases and templates are cropped to a small block around the brain's
centre, keeping their header and transform.
"""
import glob
import io
import os
import shutil
import struct
import subprocess
import sys
import zipfile

import nibabel
import numpy as np
import openpyxl
import pydicom
import scipy.io

HERE = os.path.dirname(os.path.abspath(__file__))
NIBABEL = os.path.join(os.path.dirname(nibabel.__file__), "tests", "data")
SCIPY_MAT = os.path.join(os.path.dirname(scipy.io.__file__), "matlab", "tests", "data")
MRICRON = "/usr/share/mricron/templates"


def folder(reader):
    path = os.path.join(HERE, "corpus", reader)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def cropped(name, size=16):
    """A size^3 block of a mricron template around its centre, with the transform moved along."""
    image = nibabel.load(os.path.join(MRICRON, name))
    cx, cy, cz = (d // 2 for d in image.shape[:3])
    h = size // 2
    return image.slicer[cx - h:cx + h, cy - h:cy + h, cz - h:cz + h]


def pair_bytes(image, cls):
    """Header and image file of a two-file image, one after the other."""
    pair = cls(np.asanyarray(image.dataobj), image.affine)
    header = io.BytesIO()
    voxels = io.BytesIO()
    pair.to_file_map({"header": nibabel.FileHolder(fileobj=header), "image": nibabel.FileHolder(fileobj=voxels)})
    return header.getvalue() + voxels.getvalue()


def lying_header_seeds(out):
    """functional.nii with one header field that lies: voxels said to start inside the header, and a
    voxel size that is no size (NaN, infinite, 0). The reader refuses each, naming the field."""
    with open(os.path.join(NIBABEL, "functional.nii"), "rb") as f:
        sound = f.read()
    changes = {
        "functional_vox_offset_0.nii": (108, 0.0),
        "functional_vox_offset_100.nii": (108, 100.0),
        "functional_pixdim2_nan.nii": (76 + 2 * 4, float("nan")),
        "functional_pixdim3_inf.nii": (76 + 3 * 4, float("inf")),
        "functional_pixdim1_zero.nii": (76 + 1 * 4, 0.0),
    }
    for name, (at, value) in changes.items():
        lying = bytearray(sound)
        lying[at:at + 4] = struct.pack("<f", value)  # functional.nii is little-endian
        with open(os.path.join(out, name), "wb") as f:
            f.write(lying)


def nifti_seeds():
    out = folder("nifti")
    for name in ("functional.nii", "resampled_anat_moved.nii", "row_major.dconn.nii"):
        shutil.copy(os.path.join(NIBABEL, name), out)
    nibabel.save(cropped("aal.nii.gz"), os.path.join(out, "aal_cropped.nii"))
    nibabel.save(cropped("ch2bet.nii.gz"), os.path.join(out, "ch2bet_cropped.nii"))
    lying_header_seeds(out)

    out = folder("nifti_gz")
    for name in ("standard.nii.gz", "example_nifti2.nii.gz"):
        shutil.copy(os.path.join(NIBABEL, name), out)
    shutil.copy(os.path.join(MRICRON, "JHU-WhiteMatter-labels-2mm.nii.gz"), out)
    nibabel.save(cropped("brodmann.nii.gz", 24), os.path.join(out, "brodmann_cropped.nii.gz"))
    # Not compressed: the harness compresses it, so mutations reach the header inside the stream.
    shutil.copy(os.path.join(NIBABEL, "resampled_anat_moved.nii"), out)

    out = folder("nifti_pair")
    for name in ("analyze.hdr", "nifti1.hdr"):
        shutil.copy(os.path.join(NIBABEL, name), out)
    with open(os.path.join(out, "aal_cropped_pair"), "wb") as f:
        f.write(pair_bytes(cropped("aal.nii.gz"), nibabel.Nifti1Pair))
    with open(os.path.join(out, "ch2bet_cropped_analyze"), "wb") as f:
        f.write(pair_bytes(cropped("ch2bet.nii.gz"), nibabel.AnalyzeImage))


def mat_seeds():
    out = folder("mat_file")
    for name in ("testdouble_4.2c_SOL2.mat", "testmatrix_6.5.1_GLNX86.mat", "testmulti_7.4_GLNX86.mat",
                 "teststruct_7.4_GLNX86.mat", "testcell_7.4_GLNX86.mat", "big_endian.mat",
                 "testhdf5_7.4_GLNX86.mat", "corrupted_zlib_data.mat"):
        shutil.copy(os.path.join(SCIPY_MAT, name), out)
    # The variable the program reads: a 4 x 4 normalisation matrix, as scipy writes it.
    affine = np.array([[0.98, 0.05, 0.0, -2.5], [-0.04, 1.02, 0.1, 3.0], [0.0, -0.1, 0.97, 1.5], [0, 0, 0, 1]])
    scipy.io.savemat(os.path.join(out, "affine_v5.mat"), {"Affine": affine})
    scipy.io.savemat(os.path.join(out, "affine_v5_compressed.mat"), {"Affine": affine, "scale": 2.0},
                     do_compression=True)
    scipy.io.savemat(os.path.join(out, "affine_v4.mat"), {"Affine": affine}, format="4")
    # A segmentation's normalisation parameters: "Affine", a small DCT warp "Tr" (k1 x k2 x k3 x 3)
    # and the template's "VG" struct (dim, mat), as the atlas warp reads them.
    coefficients = np.random.default_rng(26).normal(0.0, 0.3, (3, 4, 3, 3))
    template = {"dim": np.array([[91.0, 109.0, 91.0]]),
                "mat": np.array([[-2.0, 0, 0, 92], [0, 2.0, 0, -128], [0, 0, 2.0, -74], [0, 0, 0, 1]])}
    scipy.io.savemat(os.path.join(out, "seg_sn.mat"), {"Affine": affine, "Tr": coefficients, "VG": template})
    scipy.io.savemat(os.path.join(out, "seg_sn_compressed.mat"), {"Affine": affine, "Tr": coefficients},
                     do_compression=True)


def model_file_seeds():
    # The task signal files the model's tests use, written with Python's struct module.
    out = folder("model_files")
    source = os.path.join(HERE, "..", "testdata", "model")
    for name in sorted(os.listdir(source)):
        if name.endswith(".dat"):
            shutil.copy(os.path.join(source, name), out)


def workbook_seeds(data_root):
    out = folder("workbook")
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "BA"
    sheet.append(["region", "x", "y", "z"])
    for region in range(1, 13):
        sheet.append([f"area {region}", 90 - 3 * region, 100 + region, 70 + (region % 4)])
    book.create_sheet("AAL").append([1, 2.5, True, "=A1+1"])
    book.save(os.path.join(out, "openpyxl_regions.xlsx"))
    books = [os.path.join(out, "openpyxl_regions.xlsx")]
    if data_root:
        made = os.path.join(data_root, "ZQV", "ExcelTemplate", "BACoord.xlsx")
        shutil.copy(made, os.path.join(out, "data_root_BACoord.xlsx"))
        books.append(made)
    # Number tables and coregistration transforms as a person hands them in, by the tests' script.
    # The covariate column of the covariate images, and a text cell in it.
    for mode, name in (("coreg", "openpyxl_coreg.xlsx"), ("coreg-text", "openpyxl_coreg_text.xlsx"),
                       ("table", "openpyxl_table.xlsx"), ("covariates", "openpyxl_covariates.xlsx"),
                       ("covariates-text", "openpyxl_covariates_text.xlsx")):
        subprocess.run([sys.executable, os.path.join(HERE, "..", "testdata", "lumbrid", "openpyxl_cells.py"),
                        mode, os.path.join(out, name)], check=True)
        books.append(os.path.join(out, name))
    row_past_the_last_column(os.path.join(out, "openpyxl_regions.xlsx"), os.path.join(out, "row_past_the_last_column.xlsx"))
    # The first sheet's XML alone, for the harness's packing path.
    for index, path in enumerate(books):
        with zipfile.ZipFile(path) as archive:
            with open(os.path.join(out, f"sheet_xml_{index}"), "wb") as f:
                f.write(archive.read("xl/worksheets/sheet1.xml"))


def row_past_the_last_column(book, target):
    """`book` with its first sheet one row of 16,385 numbers without references, one past a worksheet's
    last column: its 262 KB of XML pack into about a kilobyte, and the reader stops at the last cell."""
    sheet = ('<?xml version="1.0" encoding="UTF-8"?>'
             '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row>' +
             "<c><v>1</v></c>" * 16385 + "</row></sheetData></worksheet>")
    with zipfile.ZipFile(book) as source, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
        for item in source.infolist():
            data = sheet.encode() if item.filename == "xl/worksheets/sheet1.xml" else source.read(item.filename)
            archive.writestr(item.filename, data)


def dicom_seeds():
    """pydicom's small sample files: grey images in every transfer syntax the layer decodes, the
    ones it must refuse (JPEG 2000, colour, truncated), multi-frame dose grids and files without
    pixels or meta header."""
    out = folder("dicom")
    root = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files")
    for name in ("MR_small.dcm", "MR_small_implicit.dcm", "MR_small_bigendian.dcm", "MR_small_RLE.dcm",
                 "MR_small_jpeg_ls_lossless.dcm", "JPGExtended.dcm", "MR_small_jp2klossless.dcm", "MR_truncated.dcm",
                 "MR_small_padded.dcm", "SC_rgb_small_odd.dcm", "SC_rgb_rle_16bit.dcm", "rtdose_1frame.dcm",
                 "rtdose_rle.dcm", "rtplan_truncated.dcm", "no_meta_group_length.dcm", "ExplVR_BigEndNoMeta.dcm"):
        shutil.copy(os.path.join(root, name), out)


def dti_field_seeds():
    """dipy's TensorModel fit of its small_64D and small_25 series, cropped to small blocks: FA and
    principal directions as the raw float32 files a person tracks (form 0), and the three-volume
    direction and six-volume tensor images (form 1); each behind the form and grid bytes the
    harness reads, one with a grid its files do not fit."""
    from dipy.core.gradients import gradient_table
    from dipy.data import get_fnames
    from dipy.io import read_bvals_bvecs
    from dipy.reconst.dti import TensorModel
    out = folder("dti_fields")
    for series, size in (("small_64D", 6), ("small_25", 5)):
        nii, bval, bvec = get_fnames(series)
        image = nibabel.load(nii)
        data = np.asanyarray(image.dataobj)
        c = [d // 2 for d in data.shape[:3]]
        block = data[c[0] - size // 2:c[0] - size // 2 + size, c[1] - size // 2:c[1] - size // 2 + size,
                     c[2] - size // 2:c[2] - size // 2 + size]
        fit = TensorModel(gradient_table(*read_bvals_bvecs(bval, bvec))).fit(block)
        fa = np.nan_to_num(fit.fa).astype("<f4")
        dirs = np.nan_to_num(fit.evecs[..., :, 0]).astype("<f4")
        raw = fa.ravel(order="F").tobytes() + b"".join(dirs[..., k].ravel(order="F").tobytes() for k in range(3))
        grid = bytes([n - 1 for n in block.shape[:3]])
        with open(os.path.join(out, f"{series}_dat"), "wb") as f:
            f.write(b"\0" + grid + raw)
        with open(os.path.join(out, f"{series}_dat_other_grid"), "wb") as f:
            f.write(b"\0" + grid[:2] + bytes([grid[2] + 1]) + raw)
        lower = np.nan_to_num(fit.lower_triangular()).astype("<f4")
        for name, volumes in (("directions", dirs), ("tensor", lower)):
            nifti = nibabel.Nifti1Image(volumes, image.affine)
            with open(os.path.join(out, f"{series}_{name}_nii"), "wb") as f:
                f.write(b"\1" + grid + nifti.to_bytes())


def fibre_label_seeds():
    """Label images as the fibre connectivity builder reads them: 12^3 blocks of mricron's Brodmann
    and AAL atlases (uint8, as shipped), the Brodmann block as int16 and as float32 with half the
    labels made fractions, and a 2 x 2 x 1 image with labels above every region count."""
    out = folder("fibre_labels")
    for name in ("brodmann.nii.gz", "aal.nii.gz"):
        block = cropped(name, 12)
        labels = np.asanyarray(block.dataobj).astype(np.uint8)
        with open(os.path.join(out, name.split(".")[0] + "_block_nii"), "wb") as f:
            f.write(nibabel.Nifti1Image(labels, block.affine).to_bytes())
        if name.startswith("brodmann"):
            with open(os.path.join(out, "brodmann_int16_nii"), "wb") as f:
                f.write(nibabel.Nifti1Image(labels.astype(np.int16), block.affine).to_bytes())
            fractions = labels.astype(np.float32)
            fractions[::2] += 0.5
            with open(os.path.join(out, "brodmann_fractions_nii"), "wb") as f:
                f.write(nibabel.Nifti1Image(fractions, block.affine).to_bytes())
    tiny = nibabel.Nifti1Image(np.array([[[200], [85]], [[117], [255]]], np.uint8), np.diag([2.0, 3.0, 4.0, 1.0]))
    with open(os.path.join(out, "above_regions_nii"), "wb") as f:
        f.write(tiny.to_bytes())


def windows_editor_text(text):
    """The text as a Windows editor saves it as UTF-8: a byte-order mark first, lines ended by CR LF."""
    return b"\xef\xbb\xbf" + text.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def motion_table_seeds():
    """The motion-parameter files of the batch tests (numpy.savetxt), as they are, the full one as a
    Windows editor saves it, and the full one with 1e308 as the first value of row 5 (beyond what the
    regressions compute in double precision)."""
    out = folder("motion_table")
    source = os.path.join(HERE, "..", "testdata", "batch", "rp")
    for name in sorted(os.listdir(source)):
        shutil.copy(os.path.join(source, name), os.path.join(out, name))
    with open(os.path.join(source, "rp_full.txt"), "rb") as f:
        text = f.read()
    with open(os.path.join(out, "rp_full_windows_editor.txt"), "wb") as f:
        f.write(windows_editor_text(text))
    lines = text.split(b"\n")
    lines[4] = b" ".join([b"1e308"] + lines[4].split()[1:])
    with open(os.path.join(out, "rp_beyond_double.txt"), "wb") as f:
        f.write(b"\n".join(lines))


def text_table_seeds():
    """Number tables as people keep them in text files: the batch tests' motion-parameter files
    (numpy.savetxt, six columns), one column of numbers per line, numbers with a word among them and
    a file that ends early. The harness reads the rows from the first byte and the columns from the
    second."""
    out = folder("text_table")
    source = os.path.join(HERE, "..", "testdata", "batch", "rp")
    for name in sorted(os.listdir(source)):
        with open(os.path.join(source, name), "rb") as f:
            text = f.read()
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([9, 5]) + text)
    rng = np.random.default_rng(55)
    column = io.BytesIO()
    np.savetxt(column, rng.normal(size=(34 * 3, 1)), fmt="%.6f")
    with open(os.path.join(out, "three_columns_of_34.txt"), "wb") as f:
        f.write(bytes([33, 2]) + column.getvalue())
    with open(os.path.join(out, "word_among_numbers.txt"), "wb") as f:
        f.write(bytes([3, 1]) + b"1.5 2e3 -0.25\n+7 inf x 9\n")
    with open(os.path.join(out, "ends_early.txt"), "wb") as f:
        f.write(bytes([1, 1]) + b"7 8 9")
    with open(os.path.join(out, "three_columns_of_34_windows_editor.txt"), "wb") as f:
        f.write(bytes([33, 2]) + windows_editor_text(column.getvalue()))


def lock_file_seeds():
    """Lock files of fixed folders as the program writes them: a study record, a study being written
    beside it, names with an escaped line break, tab and backslash, a run left unfinished (part-way
    and after its last subject), and the untold moves after the record; and one a person edited on
    Windows."""
    out = folder("lock_file")
    seeds = {
        "record": b"<data root>/DetrendCoved from /studies/A\n",
        "being_written": b"/studies/A\n/studies/B\n",
        "escaped_names": b"/studies/x\\nfoo\\t\\\\\n",
        "untold_moves": b"/studies/B\n"
                        b"untold move: /root/TakenOut/DetrendCoved/A\tSub01, Sub02 of the study /studies/A written "
                        b"there before were moved out of /root/DetrendCoved into /root/TakenOut/DetrendCoved/A.\n"
                        b"untold move: /root/TakenOut/DetrendCoved/x\\ny\tSub03 of an earlier study not recorded "
                        b"there was moved out of /root/DetrendCoved into /root/TakenOut/DetrendCoved/x\\ny.\n",
        "unfinished": b"<data root>/studies/A\n/studies/B\n"
                      b"unfinished: 2 of 3\tregress out the covariates\t/studies/B\n"
                      b"untold move: /root/TakenOut/DetrendCoved/A\tSub01 of the study <data root>/studies/A written "
                      b"there before was moved out of /root/DetrendCoved into /root/TakenOut/DetrendCoved/A.\n",
        "unfinished_all_written": b"<data root>/DetrendCoved from /studies/B\n"
                                  b"unfinished: 3 of 3\tconstruct the 4D series\t<data root>/DetrendCoved from "
                                  b"/studies/B\n",
        "windows_editor": windows_editor_text(b"/studies/A\n"),
    }
    for name, text in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(text)


def connectivity_seeds(data_root):
    """Fibre-connectivity files made from the data root's Brodmann and AAL render templates by the
    network tests' own script, cut to the leading n x n block of their first records (the harness
    reads the node count from the first byte, the sparsity from the second), and the two-record ones
    once more cut 100 bytes short."""
    if data_root is None:
        return
    import tempfile
    out = folder("connectivity_records")
    script = os.path.join(HERE, "..", "testdata", "network", "make_atlas_connectivity.py")
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.executable, script, data_root, work, "3"], check=True, stdout=subprocess.DEVNULL)
        for name, regions in (("BAConn.dat", 84), ("AALConn.dat", 116)):
            records = np.fromfile(os.path.join(work, name), dtype="<i4").reshape(-1, regions, regions)
            for n, sparsity, count in ((6, 60, 1), (12, 200, 2), (17, 255, 3)):
                block = records[:count, :n, :n].astype("<i4")
                with open(os.path.join(out, f"{name[:-4]}_{n}_nodes"), "wb") as f:
                    f.write(bytes([n - 2, sparsity]) + block.tobytes())
                if count == 2:  # a copy cut short inside its last record
                    with open(os.path.join(out, f"{name[:-4]}_{n}_nodes_cut_off"), "wb") as f:
                        f.write(bytes([n - 2, sparsity]) + block.tobytes()[:-100])


def visual_bitmap_seeds(data_root):
    # The data root's stimulus bitmap (24-bit, written by prepare-data-root), Debian's 1-bit bitmaps of
    # fp-compiler's documentation when installed, and small 24-bit ones with row padding, bottom-up
    # and top-down, written with Python's struct module.
    out = folder("visual_bitmap")
    if data_root:
        shutil.copy(os.path.join(data_root, "ZQV", "Task", "VisualStimulus.bmp"), out)
    for found in sorted(glob.glob("/usr/share/doc/fp-compiler/*/palmos/*.bmp")):
        shutil.copy(found, out)
    for name, width, height in (("padded_5x3.bmp", 5, 3), ("top_down_5x3.bmp", 5, -3)):
        stride = (3 * width + 3) // 4 * 4
        rows = bytes((x * 40 + y * 7) % 256 for y in range(abs(height)) for x in range(stride))
        header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
        with open(os.path.join(out, name), "wb") as f:
            f.write(header + info + rows)


def area_connectivity_seeds(data_root):
    """Per-area files of a few Brodmann areas made from the data root's 3 mm atlas by the voxel
    measures' own script (at most 6 voxels, 2 records): the Pixels file's length in words, the
    Pixels file, then the fibre-count file."""
    if data_root is None:
        return
    import tempfile

    out = folder("area_connectivity")
    script = os.path.join(HERE, "..", "testdata", "network", "make_area_networks.py")
    atlas = os.path.join(data_root, "ZQV", "NormTemplate", "WBA.nii")
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.executable, script, "make", atlas, work, "--areas", "3,17,44", "--max-voxels", "6",
                        "--records", "2"], check=True, stdout=subprocess.DEVNULL)
        for area in (3, 17, 44):
            with open(os.path.join(work, f"BA{area}Pixels.dat"), "rb") as f:
                pixels = f.read()
            with open(os.path.join(work, f"BA{area}Conn.dat"), "rb") as f:
                conn = f.read()
            with open(os.path.join(out, f"BA{area}_area"), "wb") as f:
                f.write(bytes([len(pixels) // 4]) + pixels + conn)


def structure_function_seeds(data_root):
    """Per-area sets of two Brodmann areas made from the data root's 3 mm atlas by the voxel
    measures' own script (at most 6 voxels, 2 records): the Pixels file's length in words, the Pixels
    file, then the fibre-count file (summarised) or the distance file (whose bits as fibre counts are
    refused); and one whole-brain record of the atlas's fibre counts (make_atlas_connectivity.py)
    after a first byte of 0; and two functional file names, which the harness also reads the bytes
    as."""
    if data_root is None:
        return
    import tempfile

    out = folder("structure_function")
    for name, text in (("functional_file_name", "BAPandNZVale10.dat"),
                       ("functional_file_name_case", "bapandnzvale007.DAT")):
        with open(os.path.join(out, name), "wb") as f:
            f.write(text.encode())
    network = os.path.join(HERE, "..", "testdata", "network")
    atlas = os.path.join(data_root, "ZQV", "NormTemplate", "WBA.nii")
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.executable, os.path.join(network, "make_area_networks.py"), "make", atlas, work,
                        "--areas", "3,80", "--max-voxels", "6", "--records", "2"], check=True, stdout=subprocess.DEVNULL)
        for area in (3, 80):
            with open(os.path.join(work, f"BA{area}Pixels.dat"), "rb") as f:
                pixels = f.read()
            for kind in ("Conn", "EulerDist"):
                with open(os.path.join(work, f"BA{area}{kind}.dat"), "rb") as f:
                    matrices = f.read()
                with open(os.path.join(out, f"BA{area}_{kind}"), "wb") as f:
                    f.write(bytes([len(pixels) // 4]) + pixels + matrices)
        subprocess.run([sys.executable, os.path.join(network, "make_atlas_connectivity.py"), data_root, work, "1"],
                       check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(work, "BAConn.dat"), "rb") as f:
            record = f.read(84 * 84 * 4)
        with open(os.path.join(out, "whole_brain_conn"), "wb") as f:
            f.write(bytes([0]) + record)


def main():
    dti_field_seeds()
    nifti_seeds()
    mat_seeds()
    model_file_seeds()
    workbook_seeds(sys.argv[1] if len(sys.argv) > 1 else None)
    dicom_seeds()
    motion_table_seeds()
    text_table_seeds()
    lock_file_seeds()
    fibre_label_seeds()
    connectivity_seeds(sys.argv[1] if len(sys.argv) > 1 else None)
    visual_bitmap_seeds(sys.argv[1] if len(sys.argv) > 1 else None)
    area_connectivity_seeds(sys.argv[1] if len(sys.argv) > 1 else None)
    structure_function_seeds(sys.argv[1] if len(sys.argv) > 1 else None)
    for reader in sorted(os.listdir(os.path.join(HERE, "corpus"))):
        path = os.path.join(HERE, "corpus", reader)
        sizes = [os.path.getsize(os.path.join(path, f)) for f in os.listdir(path)]
        print(f"{reader}: {len(sizes)} files, largest {max(sizes)} bytes, {sum(sizes)} bytes in all")


if __name__ == "__main__":
    main()
