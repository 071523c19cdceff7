// The single-image operations: float32 conversion, splitting a series, header and voxel mending,
// and overlays (checked by colour rule and written as pictures for a person to look
// at when VELMORAN_TEST_PICTURES names a folder).

#include "parvane/KVQ_NIFTI_IO.h"
#include "png_writer.h"
#include "transform_comparison.h"
#include "velmoran_common/file_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace parvane_test;

// Exercises KVQ_NIFTI_IO on images read from sample files, made by a Python script or built in
// memory, and compares the results with fixed numbers or with that script side's own reading of
// the files. Conversion and splitting are checked through files, so an image is first pointed into
// a TempFolder and written before anything reads it back. Header mending runs from a table: each
// row damages a fresh in-memory image, states how many fixes to expect and inspects the outcome.
// The overlay tests read colours straight from the RGB24 buffer and hand the same buffer to an
// optional picture writer.
TEST(DataTypeConvert, Int16BecomesItsScaledValuesInFloat32BesideTheInput) {
    TempFolder folder;
    KVQ_NIFTI_IO io;
    nifti_image* image = io.nifti_image_read(kNibabelData + "anatomical.nii");
    ASSERT_NE(nullptr, image);
    // With both a slope and an intercept set, stored and scaled values differ: a stored 20 stands
    // for 20 * 0.25 - 3 = 2. A conversion that dropped either one would give other numbers.
    image->scl_slope = 0.25f;
    image->scl_inter = -3.0f;
    // Moves the image's paths into the temporary folder, so the write leaves the sample file
    // alone. The converted image takes its name from here too: anat.nii gives fanat.nii in the
    // same folder.
    io.ChangeFilePath(image, folder / "anat.nii", folder / "anat.nii");
    ASSERT_EQ(1, io.nifti_image_write(image));

    nifti_image* converted = io.NImDataTypeConvert(image);
    ASSERT_NE(nullptr, converted) << io.LastOperationFailure();
    EXPECT_EQ(DT_FLOAT32_CODE, converted->datatype);
    EXPECT_EQ(4, converted->nbyper);
    EXPECT_EQ(Utf8ToUtf16(folder / "fanat.nii"), NameOf(converted->fname, converted->fname_len));
    // Both files must be on disk before the script runs, since it is given only their paths.
    ASSERT_EQ(1, io.nifti_image_write(converted));
    EXPECT_EQ("ok\n", RunPythonScript("transform_reference.py", "convert_check " + (folder / "anat.nii") + " " + (folder / "fanat.nii")));
}

TEST(DataTypeConvert, RefusesRgbAndMissingImages) {
    TempFolder folder;
    // The script's output is not looked at here; if it failed to make rgb24.nii, the read below
    // returns null and the assertion stops the test.
    RunPythonScript("nibabel_fixtures.py", "make " + folder.path().string());
    KVQ_NIFTI_IO io;
    nifti_image* rgb = io.nifti_image_read(folder / "rgb24.nii");
    ASSERT_NE(nullptr, rgb);
    EXPECT_EQ(nullptr, io.NImDataTypeConvert(rgb));
    // Read before the null call, so the text cannot have come from that second refusal.
    EXPECT_NE("", io.LastOperationFailure());
    EXPECT_EQ(nullptr, io.NImDataTypeConvert(nullptr));
}

TEST(Split4DTo3D, WritesNibabelsVolumesInTheSeriesForm) {
    TempFolder folder;
    KVQ_NIFTI_IO io;
    nifti_image* series = io.nifti_image_read(kNibabelData + "example4d.nii.gz");
    ASSERT_NE(nullptr, series);
    // As a .nii.gz and as a .hdr/.img pair.
    for (const std::string& name : {std::string("series.nii.gz"), std::string("series.hdr")}) {
        SCOPED_TRACE(name);
        const std::string path = folder / name;
        // A pair needs separate header and voxel paths, while a single file uses one path for
        // both. The same in-memory series is renamed and written again on the second turn.
        const bool pair = name.find(".hdr") != std::string::npos;
        io.ChangeFilePath(series, path, pair ? folder / "series.img" : path);
        // NIfTI file types: 1 is header and voxels in one file, 2 is a .hdr/.img pair. It has to
        // agree with the paths set just above.
        series->nifti_type = pair ? 2 : 1;
        ASSERT_EQ(1, io.nifti_image_write(series));
        // The split works from the file at this path, not from the series in memory, so the write
        // has to come first.
        ASSERT_NE(nullptr, io.nifti_image_4Dto3D(path)) << io.LastOperationFailure();
        const std::string ext = pair ? ".hdr" : ".nii.gz";
        // Volumes are numbered from 1 with four digits, placed before the whole extension:
        // series.nii.gz gives series_0001.nii.gz. The series has two volumes, so a third file
        // would mean the count ran over.
        EXPECT_TRUE(std::filesystem::exists(folder / ("series_0001" + ext)));
        EXPECT_FALSE(std::filesystem::exists(folder / ("series_0003" + ext)));
        if (pair) { EXPECT_TRUE(std::filesystem::exists(folder / "series_0002.img")); }
        EXPECT_EQ("ok 2\n", RunPythonScript("transform_reference.py", "split_check " + path + " " + (folder / ("series_0001" + ext)) +
                                                                           " " + (folder / ("series_0002" + ext))));
    }
}

TEST(Split4DTo3D, AnEmptyOrMissingPathWritesNothing) {
    TempFolder folder;
    KVQ_NIFTI_IO io;
    EXPECT_EQ(nullptr, io.nifti_image_4Dto3D(""));
    EXPECT_EQ(nullptr, io.nifti_image_4Dto3D(folder / "missing.nii"));
    EXPECT_NE("", io.LastOperationFailure());
    // Volumes go beside their series, so any output begun for missing.nii would show up in this
    // folder.
    EXPECT_TRUE(folder.Names().empty());
}

namespace {

// One row of the table: breakIt damages a sound image, fixes is the count NImCorrection must
// return, and check looks at the mended image.
struct BrokenHeader {
    const char* name;
    // Plain function pointers, so the lambdas in the table must not capture anything.
    void (*breakIt)(nifti_image&);
    // Counted per mended item: three bad voxels make 3, and two bad spacings make 2 even though
    // the qform matrix is recomputed as well.
    int fixes;
    void (*check)(const nifti_image&);
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BrokenHeader. Without it a failing row would be printed as raw bytes.
void PrintTo(const BrokenHeader& b, std::ostream* os) { *os << b.name; }

class Correction : public testing::TestWithParam<BrokenHeader> {};

// A small float32 image with a valid qform and sform (2 mm, x flipped, shifted).
nifti_image* SoundImage() {
    // No slope is set in this function, so every row of the table sets one itself; a zero slope
    // would add a fix of its own to the row's count.
    auto* image = new nifti_image();
    image->ndim = image->dim[0] = 3;
    image->nx = image->dim[1] = 4;
    image->ny = image->dim[2] = 3;
    image->nz = image->dim[3] = 2;
    image->nt = image->nu = image->nv = image->nw = 1;
    for (int d = 4; d < 8; ++d) image->dim[d] = 1;
    // 4 * 3 * 2 voxels; the buffer and the fill loop below use the same 24.
    image->nvox = 24;
    image->datatype = DT_FLOAT32_CODE;
    image->nbyper = 4;
    image->dx = image->dy = image->dz = 2.0f;
    image->pixdim[0] = -1.0f;
    image->pixdim[1] = image->pixdim[2] = image->pixdim[3] = 2.0f;
    // The quaternion, qfac and matrix must describe one transform. Half a turn about y is diag(-1,
    // 1, -1); qfac -1 flips the third column, giving diag(-1, 1, 1), and 2 mm spacing makes it
    // diag(-2, 2, 2), as in m. NIfTI keeps qfac in pixdim[0] as well.
    image->qfac = -1.0f;
    image->quatern_b = 0.0f, image->quatern_c = 1.0f, image->quatern_d = 0.0f;  // 180 degrees about y
    image->qoffset_x = 10.0f, image->qoffset_y = -20.0f, image->qoffset_z = 30.0f;
    image->qform_code = image->sform_code = 1;
    const float m[3][4] = {{-2, 0, 0, 10}, {0, 2, 0, -20}, {0, 0, 2, 30}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) image->qto_xyz[r][c] = image->sto_xyz[r][c] = m[r][c];
    image->qto_xyz[3][3] = image->sto_xyz[3][3] = 1.0f;
    image->data = std::calloc(24, 4);
    // Values run from -5.5 to 17.5 in steps of 1 and skip zero, so a voxel that was reset to 0 can
    // be told from an untouched one.
    for (int v = 0; v < 24; ++v) static_cast<float*>(image->data)[v] = static_cast<float>(v) - 5.5f;
    return image;
}

}  // namespace

// Each row gets its own image, so damage does not carry over. The check runs before the second
// pass and therefore sees what the first pass alone produced.
TEST_P(Correction, MendsWhatIsBrokenAndCountsIt) {
    const BrokenHeader& b = GetParam();
    nifti_image* image = SoundImage();
    b.breakIt(*image);
    KVQ_NIFTI_IO io;
    EXPECT_EQ(b.fixes, io.NImCorrection(image));
    b.check(*image);
    // A second pass finds nothing more.
    EXPECT_EQ(0, io.NImCorrection(image));
    FreeNiftiImage(image);
}

// The last argument turns each row's name into part of the test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Correction,
    testing::Values(
        BrokenHeader{"sound", [](nifti_image& i) { i.scl_slope = 1.0f; }, 0, [](const nifti_image& i) { EXPECT_EQ(-5.5f, static_cast<float*>(i.data)[0]); }},
        BrokenHeader{"nan_and_infinite_voxels",
                     [](nifti_image& i) {
                         // A valid slope keeps the count to the three voxels.
                         i.scl_slope = 1.0f;
                         auto* v = static_cast<float*>(i.data);
                         v[3] = std::nanf("");
                         v[7] = std::numeric_limits<float>::infinity();
                         v[8] = -std::numeric_limits<float>::infinity();
                     },
                     3,
                     [](const nifti_image& i) {
                         auto* v = static_cast<const float*>(i.data);
                         EXPECT_EQ(0.0f, v[3]);
                         EXPECT_EQ(0.0f, v[7]);
                         EXPECT_EQ(0.0f, v[8]);
                         // The neighbour of the last bad voxel keeps its value, 9 - 5.5 = 3.5.
                         EXPECT_EQ(3.5f, v[9]);
                     }},
        BrokenHeader{"zero_slope", [](nifti_image& i) { i.scl_slope = 0.0f; }, 1, [](const nifti_image& i) { EXPECT_EQ(1.0f, i.scl_slope); }},
        // An unscaled image's intercept is ignored; with the slope mended to 1 it would add 7 to every value.
        BrokenHeader{"zero_slope_with_an_intercept", [](nifti_image& i) { i.scl_slope = 0.0f, i.scl_inter = 7.0f; }, 2,
                     [](const nifti_image& i) {
                         EXPECT_EQ(1.0f, i.scl_slope);
                         EXPECT_EQ(0.0f, i.scl_inter);
                         // Mending the slope and intercept changes the header only; the stored
                         // voxels are not rescaled.
                         EXPECT_EQ(-5.5f, static_cast<const float*>(i.data)[0]);
                     }},
        BrokenHeader{"nan_slope_and_intercept",
                     [](nifti_image& i) { i.scl_slope = std::nanf(""), i.scl_inter = std::nanf(""); }, 2,
                     [](const nifti_image& i) {
                         EXPECT_EQ(1.0f, i.scl_slope);
                         EXPECT_EQ(0.0f, i.scl_inter);
                     }},
        BrokenHeader{"zero_and_negative_spacing",
                     [](nifti_image& i) {
                         i.scl_slope = 1.0f;
                         // Each spacing is held twice, in dx and pixdim[1] for instance, so both
                         // copies are broken. An axis still counts as one fix.
                         i.dx = i.pixdim[1] = 0.0f;
                         i.dz = i.pixdim[3] = -2.0f;
                     },
                     2,
                     [](const nifti_image& i) {
                         EXPECT_EQ(1.0f, i.dx);
                         EXPECT_EQ(1.0f, i.pixdim[1]);
                         // A negative spacing is replaced by 1, not by its absolute value 2.
                         EXPECT_EQ(1.0f, i.dz);
                         EXPECT_EQ(2.0f, i.dy);
                         // The qform's matrix follows the mended spacings.
                         EXPECT_FLOAT_EQ(-1.0f, i.qto_xyz[0][0]);
                         // The half turn and qfac cancel on z: -1 * -1 * 1 = 1, where the sound
                         // image had 2.
                         EXPECT_FLOAT_EQ(1.0f, i.qto_xyz[2][2]);
                     }},
        BrokenHeader{"missing_qform",
                     [](nifti_image& i) {
                         i.scl_slope = 1.0f;
                         // Clears the code, quaternion, offsets and matrix, so the sform is the
                         // only full transform left to rebuild from.
                         i.qform_code = 0;
                         i.quatern_b = i.quatern_c = i.quatern_d = 0.0f;
                         i.qoffset_x = i.qoffset_y = i.qoffset_z = 0.0f;
                         for (auto& row : i.qto_xyz)
                             for (float& x : row) x = 0.0f;
                     },
                     1,
                     [](const nifti_image& i) {
                         // The rebuilt qform must match the untouched sform, including its
                         // offsets: qto_xyz[0][3] has to come back as 10.
                         EXPECT_EQ(1, i.qform_code);
                         for (int r = 0; r < 3; ++r)
                             for (int c = 0; c < 4; ++c) EXPECT_NEAR(i.sto_xyz[r][c], i.qto_xyz[r][c], 1e-5) << r << c;
                     }}),
    [](const testing::TestParamInfo<BrokenHeader>& info) { return std::string(info.param.name); });

TEST(Correction, ANullImageIsNoFix) {
    KVQ_NIFTI_IO io;
    EXPECT_EQ(0, io.NImCorrection(nullptr));
}

namespace {

// Writes the axial, coronal and sagittal slices through (i, j, k) of an RGB24 image as PNG files
// into $VELMORAN_TEST_PICTURES, when set.
void WriteSlicePictures(KVQ_NIFTI_IO& io, const nifti_image* image, int i, int j, int k, const std::string& name) {
    const char* folder = std::getenv("VELMORAN_TEST_PICTURES");
    // Without the variable the tests still run and simply leave no pictures.
    if (folder == nullptr) return;
    // The three slice getters share one signature, so a table of member pointers pairs each with
    // its plane's name and the index that selects its slice.
    const struct {
        const char* plane;
        int (KVQ_NIFTI_IO::*get)(const nifti_image*, int, int, int, unsigned char**, int&, int&);
        int slice;
    } planes[] = {{"axial", &KVQ_NIFTI_IO::ObtainAxial24BitsBmp, k},
                  {"coronal", &KVQ_NIFTI_IO::ObtainCoronal24BitsBmp, j},
                  {"sagittal", &KVQ_NIFTI_IO::ObtainSagittal24BitsBmp, i}};
    for (const auto& p : planes) {
        unsigned char* bits = nullptr;
        int width = 0, height = 0;
        // A failed assertion returns from this helper only; the calling test carries on.
        ASSERT_EQ(1, (io.*p.get)(image, p.slice, 750, 500, &bits, width, height));
        // Bitmap rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes
        // (15 + 3) / 4 * 4 = 16.
        const int stride = (width * 3 + 3) / 4 * 4;
        std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
        // The output has no row padding, so it is indexed by width and the input by stride. With
        // height 3, input row 0 fills output row 2, and c = 0 takes byte 2 of the pixel, its red.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)  // bottom-up BGR rows -> top-down RGB
                    rgb[(static_cast<size_t>(height - 1 - y) * width + x) * 3 + c] = bits[y * stride + x * 3 + 2 - c];
        WritePng(std::string(folder) + "/" + name + "_" + p.plane + ".png", width, height, rgb);
    }
}

// Voxels are three bytes each, with i running fastest, then j, then k. On a 4 x 3 x 2 grid, (1, 2,
// 1) is voxel 1 + 4 * (2 + 3 * 1) = 21, at byte 63. Indices are not range-checked, and the pointer
// lasts only as long as the image's buffer.
const unsigned char* RgbAt(const nifti_image* image, int i, int j, int k) {
    return static_cast<const unsigned char*>(image->data) + 3 * (i + image->nx * (j + static_cast<int64_t>(image->ny) * k));
}

}  // namespace

TEST(Overlay, APlantedStatisticBlobShowsHotAndColdOverTheTemplate) {
    KVQ_NIFTI_IO io;
    nifti_image* brain = io.nifti_image_read(kMricron + "ch2bet.nii.gz");
    ASSERT_NE(nullptr, brain);
    // A float32 statistic on a 2 mm grid: a positive blob (peak 10) in the right hemisphere, a
    // negative one (peak -8) in the left, small noise below the threshold elsewhere.
    nifti_image* stat = nullptr;
    // Only the sample's grid and transform are wanted, so its header is read without voxels and
    // the type and buffer are replaced below.
    HeaderCopyInto(stat, io.nifti_image_read(kNibabelData + "anatomical.nii", 0));
    // The type, bytes per voxel and buffer size must change together. A zero slope means unscaled
    // in NIfTI, so the floats count as stored.
    stat->datatype = DT_FLOAT32_CODE, stat->nbyper = 4, stat->scl_slope = 0.0f;
    std::free(stat->data);
    stat->data = std::calloc(static_cast<size_t>(stat->nvox), 4);
    auto* values = static_cast<float*>(stat->data);
    // Centres are in millimetres, which lets the same points be looked up later on the template's
    // different grid.
    const float positive[3] = {20, -10, 10}, negative[3] = {-20, 0, 20};
    for (int k = 0; k < stat->nz; ++k)
        for (int j = 0; j < stat->ny; ++j)
            for (int i = 0; i < stat->nx; ++i) {
                float x, y, z;
                io.NiftiCoordijkToXyz(stat, i, j, k, x, y, z);
                const auto bump = [&](const float* c, float peak) {
                    const float d2 = (x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2]);
                    // A Gaussian with a 6 mm standard deviation: the peak of 10 falls to about
                    // 6.07 at 6 mm and drops under the 4.01 threshold about 8.1 mm out.
                    return peak * std::exp(-d2 / (2 * 6.0f * 6.0f));
                };
                // The last term cycles through -0.5, 0 and 0.5, far below the threshold, so it
                // must leave no colour.
                values[i + stat->nx * (j + stat->ny * k)] = bump(positive, 10.0f) + bump(negative, -8.0f) + 0.5f * ((i + j + k) % 3 - 1);
            }
    nifti_image* overlay = io.NiftiImageOverlayNew(stat, brain, 4.01f);
    ASSERT_NE(nullptr, overlay) << io.LastOperationFailure();
    EXPECT_EQ(DT_RGB24_CODE, overlay->datatype);
    // The result lies on the template's grid, not the statistic's, which is why indices found with
    // brain can be used on overlay below.
    EXPECT_EQ(brain->nx, overlay->nx);
    EXPECT_EQ(brain->nz, overlay->nz);
    // The overlay is named after the template with an "o" in front; this test does not write it to
    // disk.
    EXPECT_EQ(u"/usr/share/mricron/templates/och2bet.nii.gz", NameOf(overlay->fname, overlay->fname_len));

    int i, j, k;
    ASSERT_EQ(1, io.NiftiCoordxyzToIjk(brain, positive[0], positive[1], positive[2], i, j, k));
    const unsigned char* peak = RgbAt(overlay, i, j, k);
    EXPECT_EQ(255, peak[0]);
    EXPECT_GT(peak[1], 200);  // near the largest value: yellow
    EXPECT_EQ(0, peak[2]);
    ASSERT_EQ(1, io.NiftiCoordxyzToIjk(brain, negative[0], negative[1], negative[2], i, j, k));
    const unsigned char* trough = RgbAt(overlay, i, j, k);
    // Cold mirrors hot: no red and full blue. The green part is left unchecked.
    EXPECT_EQ(0, trough[0]);
    EXPECT_EQ(255, trough[2]);
    // Far from both blobs only the grey template shows.
    ASSERT_EQ(1, io.NiftiCoordxyzToIjk(brain, 0, -60, 10, i, j, k));
    const unsigned char* grey = RgbAt(overlay, i, j, k);
    // This point is about 54 mm from the positive centre and 64 mm from the negative one, so
    // practically only the noise is left there.
    EXPECT_EQ(grey[0], grey[1]);
    EXPECT_EQ(grey[1], grey[2]);
    EXPECT_GT(grey[0], 0);
    // Outside the brain, black.
    EXPECT_EQ(0, RgbAt(overlay, 0, 0, 0)[0]);

    // The indices still hold the grey point, so they are set back to the hot peak before the
    // slices are taken through it.
    io.NiftiCoordxyzToIjk(brain, positive[0], positive[1], positive[2], i, j, k);
    WriteSlicePictures(io, overlay, i, j, k, "overlay_blob");
    FreeNiftiImage(stat);
}

TEST(Overlay, AalLabelsGetOneColourEachHalfBlendedOnTheTemplate) {
    KVQ_NIFTI_IO io;
    nifti_image* brain = io.nifti_image_read(kMricron + "ch2bet.nii.gz");
    nifti_image* aal = io.nifti_image_read(kMricron + "aal.nii.gz");
    ASSERT_TRUE(brain && aal);
    nifti_image* overlay = io.NiftiImageOverlayNew(aal, brain, 4.01f);
    ASSERT_NE(nullptr, overlay) << io.LastOperationFailure();

    // Same label, same colour offset from grey; a voxel without a label is grey.
    const auto* labels = static_cast<const uint8_t*>(aal->data);
    // Labels and background are read as bytes at the same index v as the overlay, which relies on
    // both files holding 8-bit voxels on one grid.
    const auto* background = static_cast<const uint8_t*>(brain->data);
    // One entry for each possible byte label; -1 marks a label not met yet.
    std::vector<int> firstVoxel(256, -1);
    int labelled = 0, mismatched = 0;
    // Mismatches are counted rather than expected one by one, so a wrong colour gives one failure
    // instead of one per voxel.
    for (int v = 0; v < aal->nvox; ++v) {
        const unsigned char* rgb = static_cast<const unsigned char*>(overlay->data) + 3 * v;
        if (labels[v] == 0) {
            if (rgb[0] != rgb[1] || rgb[1] != rgb[2]) ++mismatched;
            continue;
        }
        ++labelled;
        // Same background and label: same colour.
        if (firstVoxel[labels[v]] < 0) {
            firstVoxel[labels[v]] = v;
        } else if (background[v] == background[firstVoxel[labels[v]]]) {
            // The template shows through the colour, so a voxel is compared with its label's first
            // voxel only when both have the same background value.
            const unsigned char* other = static_cast<const unsigned char*>(overlay->data) + 3 * firstVoxel[labels[v]];
            if (std::memcmp(rgb, other, 3) != 0) ++mismatched;
        }
    }
    // Guards the check below, which would pass trivially if no voxel carried a label.
    EXPECT_GT(labelled, 100000);
    EXPECT_EQ(0, mismatched);
    int i, j, k;
    io.NiftiOff(overlay, i, j, k);
    WriteSlicePictures(io, overlay, i, j, k + 10, "overlay_aal");
}

TEST(Overlay, RefusesMissingInputs) {
    KVQ_NIFTI_IO io;
    // The second argument 0 reads the header alone, giving a non-null image that still cannot be
    // overlaid.
    nifti_image* brain = io.nifti_image_read(kMricron + "ch2bet.nii.gz", 0);
    EXPECT_EQ(nullptr, io.NiftiImageOverlayNew(nullptr, brain, 4.01f));
    EXPECT_EQ(nullptr, io.NiftiImageOverlayNew(brain, brain, 4.01f));  // no voxels
    EXPECT_NE("", io.LastOperationFailure());
}
