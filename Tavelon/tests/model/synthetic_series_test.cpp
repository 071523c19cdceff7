// The synthetic series with a fixed clock against a numpy model of the same generator draws, network
// and kernel (testdata/model/synthetic_reference.txt, make_synthetic_reference.py); names, subject
// codes, the header, the clock's part, and the refusals.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "velmoran_common/message_sink.h"
#include "support/test_images.h"

namespace {

// 6 * 4 * 2 = 48 voxels in a volume. The last region voxel is 2 + 5 * 5 = 27, so a smaller grid
// must still keep more than 27 voxels.
constexpr int kNx = 6, kNy = 4, kNz = 2, kVoxels = kNx * kNy * kNz;
// Position is the region number: entry r belongs to row r of the reference file, so reordering the
// labels breaks the pairing with the expected time courses.
const int kLabels[6] = {61, 64, 24, 83, 9, 12};

// Returns six regions of 460 samples, two for each of the 230 volumes. Entries the file doesn't
// list stay 0. Region and sample are used as indices unchecked, so the file has to stay within
// 0..5 and 0..459.
std::vector<std::vector<double>> ReadFiltered() {
    std::ifstream in(VELMORAN_SOURCE_DIR "/testdata/model/synthetic_reference.txt");
    std::vector<std::vector<double>> hr(6, std::vector<double>(460));
    std::string kind;
    int region, t;
    double value;
    while (in >> kind >> region >> t >> value) hr[region][t] = value;
    return hr;
}

// The template's values are all different (voxel v holds 10 + v), so a voxel taken from the wrong
// place shows up at once. The images live as long as this struct, and the tests hand out only raw
// pointers to them.
struct Inputs {
    ImagePtr templ = MakeImage(kNx, kNy, kNz, 1, DT_FLOAT32_CODE, "/data/atlas/ch2bet.nii");
    ImagePtr labels = MakeImage(kNx, kNy, kNz, 1, DT_UINT8_CODE, "/data/atlas/labels.nii");
    Inputs() {
        for (int v = 0; v < kVoxels; ++v) Voxels<float>(templ)[v] = 10.0f + v;  // largest 57, H = 28.5
        // Voxel 2 + 5 r carries region r's label; voxel 1 a label of no region.
        for (int r = 0; r < 6; ++r) Voxels<uint8_t>(labels)[2 + 5 * r] = static_cast<uint8_t>(kLabels[r]);
        // 5 is not in kLabels. This voxel checks that a label outside the six regions is treated
        // as background and keeps the template's value, 11.
        Voxels<uint8_t>(labels)[1] = 5;
    }
};

TEST(SyntheticSeries, FixedClockSeriesEqualsNumpyModel) {
    const auto hr = ReadFiltered();
    Inputs in;
    QZ_fMRIProcessing q;
    // The series depends on the clock's seconds, so the reference can be matched only with the
    // same fixed second its model was made for.
    q.SyntheticClock = [] { return int64_t{1700000000}; };
    nifti_image* series = q.SyntheticfMRIDataGeneration(in.templ.get(), in.labels.get(), 230, 7);
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->nt, 230);
    EXPECT_EQ(series->dim[4], 230);
    EXPECT_EQ(series->ndim, 4);
    EXPECT_EQ(series->nvox, 230 * kVoxels);
    EXPECT_EQ(series->datatype, DT_FLOAT32_CODE);
    EXPECT_EQ(series->pixdim[1], 2.0f);
    const float* values = static_cast<const float*>(series->data);
    // Finds the largest expected amplitude over the six regions. The tolerance further down is a
    // fraction of it, since samples near a zero crossing would be too small to compare relative to
    // themselves.
    double scale = 0.0;
    for (const auto& region : hr)
        for (double v : region) scale = std::max(scale, 28.5 * std::fabs(v));
    for (int t = 0; t < 230; ++t)
        for (int v = 0; v < kVoxels; ++v) {
            const float got = values[t * kVoxels + v];
            // Inverts the layout set up in Inputs: voxel 12 gives (12 - 2) / 5 = region 2. Voxels
            // 32, 37, 42 and 47 also fit the step of 5, but their quotient is 6 or more, so they
            // count as background.
            const int r = (v - 2) % 5 == 0 && v >= 2 && (v - 2) / 5 < 6 ? (v - 2) / 5 : -1;
            if (r < 0) {
                ASSERT_EQ(got, 10.0f + v) << t << " " << v;  // the template's value in every volume
            } else {
                // A volume is the mean of two neighbouring filtered samples, scaled by half the
                // template's largest value. Volume 0 takes samples 0 and 1, and volume 229 takes
                // 458 and 459, the last two there are.
                const double expected = 28.5 * (hr[r][2 * t] + hr[r][2 * t + 1]) / 2.0;
                ASSERT_NEAR(got, expected, 1e-5 * scale) << t << " region " << r;
            }
        }
    // The six time courses differ.
    for (int r = 1; r < 6; ++r) EXPECT_NE(values[100 * kVoxels + 2], values[100 * kVoxels + 2 + 5 * r]);
    // Another second gives other drives; the same second the same series.
    const std::vector<float> first(values, values + 230 * kVoxels);
    // The first series was copied into first before this point, because the object owns the image
    // it returns and the next call makes a new one. values has to be fetched again after each call
    // for the same reason.
    q.SyntheticClock = [] { return int64_t{1700000001}; };
    values = static_cast<const float*>(q.SyntheticfMRIDataGeneration(in.templ.get(), in.labels.get(), 230, 7)->data);
    EXPECT_NE(values[50 * kVoxels + 2], first[50 * kVoxels + 2]);
    q.SyntheticClock = [] { return int64_t{1700000000}; };
    values = static_cast<const float*>(q.SyntheticfMRIDataGeneration(in.templ.get(), in.labels.get(), 230, 7)->data);
    // Exact equality, although another second was used in between: a run must depend on its inputs
    // and the clock alone and carry no generator state over from the run before.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), values));
}

// A template and a label image whose headers scale their numbers are read as their values: stored
// (value - 4) / 2 under slope 2 and intercept 4, and labels stored + 100 under intercept -100, give
// the series of the same values stored as they are, and the series holds values, unscaled.
TEST(SyntheticSeries, ScaledInputsAreReadAsTheirValues) {
    Inputs plain;
    Inputs scaled;
    for (int v = 0; v < kVoxels; ++v) {
        // Voxel 0 holds 10 and is stored as 3, which reads back as 3 * 2 + 4 = 10. These halves
        // are exact in float, so the two series can be compared for equality.
        Voxels<float>(scaled.templ)[v] = (Voxels<float>(plain.templ)[v] - 4.0f) / 2.0f;
        // The largest label, 83, is stored as 183 and still fits in an unsigned byte. A label of
        // 100 or more added to kLabels could pass 255 and wrap.
        Voxels<uint8_t>(scaled.labels)[v] = static_cast<uint8_t>(Voxels<uint8_t>(plain.labels)[v] + 100);
    }
    scaled.templ->scl_slope = 2.0f;
    scaled.templ->scl_inter = 4.0f;
    // The slope has to be 1 here and not 0: in NIfTI a slope of 0 means that no scaling applies,
    // and the intercept would then be ignored.
    scaled.labels->scl_slope = 1.0f;
    scaled.labels->scl_inter = -100.0f;
    QZ_fMRIProcessing q;
    q.SyntheticClock = [] { return int64_t{1700000000}; };
    const nifti_image* fromPlain = q.SyntheticfMRIDataGeneration(plain.templ.get(), plain.labels.get(), 20, 3);
    ASSERT_NE(fromPlain, nullptr);
    // A copy, since the second call on the same object below produces its own series.
    const std::vector<float> expected(static_cast<const float*>(fromPlain->data),
                                      static_cast<const float*>(fromPlain->data) + 20 * kVoxels);
    const nifti_image* fromScaled = q.SyntheticfMRIDataGeneration(scaled.templ.get(), scaled.labels.get(), 20, 3);
    ASSERT_NE(fromScaled, nullptr);
    const float* got = static_cast<const float*>(fromScaled->data);
    EXPECT_EQ(std::vector<float>(got, got + 20 * kVoxels), expected);
    EXPECT_EQ(got[0], 10.0f);  // the template's value of voxel 0 in the first volume
    // A slope of 0 marks the stored numbers as the values themselves. Had the template's slope 2
    // and intercept 4 been carried over, a reader would scale the series a second time.
    EXPECT_EQ(fromScaled->scl_slope, 0.0f);
    EXPECT_EQ(fromScaled->scl_inter, 0.0f);
}

TEST(SyntheticSeries, NamesAndSubjectCodes) {
    struct NameCase { int kind; const char* fname; const char* iname; int subject; const char* seriesF; const char* seriesI; };
    // The series keeps the template's directory and extension and replaces the base name by W4D
    // and the subject, padded with zeros to four digits: 7 gives 0007, 1000 stays 1000. The rows
    // cover both kinds of separator, a name without a directory, and the header and image pair.
    const std::vector<NameCase> cases = {
        {1, "/data/a/t.nii", "/data/a/t.nii", 7, "/data/a/W4D0007.nii", "/data/a/W4D0007.nii"},
        {1, "/data/a/t.nii", "/data/a/t.nii", 10, "/data/a/W4D0010.nii", "/data/a/W4D0010.nii"},
        {1, "/data/a/t.nii", "/data/a/t.nii", 999, "/data/a/W4D0999.nii", "/data/a/W4D0999.nii"},
        {1, "/data/a/t.nii", "/data/a/t.nii", 1000, "/data/a/W4D1000.nii", "/data/a/W4D1000.nii"},
        {1, "/data/a/t.nii", "/data/a/t.nii", 0, "/data/a/W4D0000.nii", "/data/a/W4D0000.nii"},
        {2, "/d/b/t.hdr", "/d/b/t.img", 7, "/d/b/W4D0007.hdr", "/d/b/W4D0007.img"},
        {1, "C:\\T\\t.nii", "C:\\T\\t.nii", 7, "C:\\T\\W4D0007.nii", "C:\\T\\W4D0007.nii"},
        {1, "t.nii", "t.nii", 7, "W4D0007.nii", "W4D0007.nii"},
    };
    QZ_fMRIProcessing q;
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.seriesI);
        Inputs in;
        SetNiftiNames(in.templ.get(), Utf8ToUtf16(c.fname), Utf8ToUtf16(c.iname));
        // Kind 2 is the pair of .hdr and .img, kind 1 a single .nii. The kind is set together with
        // the names so that the two agree.
        in.templ->nifti_type = c.kind;
        nifti_image* series = q.SyntheticfMRIDataGeneration(in.templ.get(), in.labels.get(), 3, c.subject);
        ASSERT_NE(series, nullptr);
        EXPECT_EQ(NameText(series->fname, series->fname_len), c.seriesF);
        EXPECT_EQ(NameText(series->iname, series->iname_len), c.seriesI);
    }
}

TEST(SyntheticSeries, RefusesWhatItCannotFill) {
    // Each row departs from an accepted call in one field only, so the refusal can be put down to
    // that field.
    struct Refusal { const char* what; int volumes; int labelNx; int32_t templateType; int kind; };
    // 230 volumes are accepted by the fixed-clock test above, so 231 is the first count beyond the
    // limit; 0 is the matching case at the lower end.
    for (const Refusal& c : std::vector<Refusal>{{"231 volumes", 231, kNx, DT_FLOAT32_CODE, 1},
                                                  {"no volume", 0, kNx, DT_FLOAT32_CODE, 1},
                                                  {"label grid differs", 10, kNx + 1, DT_FLOAT32_CODE, 1},
                                                  {"int16 template", 10, kNx, DT_INT16_CODE, 1},
                                                  {"analyze-kind template", 10, kNx, DT_FLOAT32_CODE, 0}}) {
        SCOPED_TRACE(c.what);
        ImagePtr templ = MakeImage(kNx, kNy, kNz, 1, c.templateType);
        templ->nifti_type = c.kind;
        ImagePtr labels = MakeImage(c.labelNx, kNy, kNz, 1, DT_UINT8_CODE);
        RecordingSink sink;
        QZ_fMRIProcessing q;
        q.SetMessageSink(&sink);
        EXPECT_EQ(q.SyntheticfMRIDataGeneration(templ.get(), labels.get(), c.volumes, 1), nullptr);
        EXPECT_EQ(sink.messages.size(), 1u);
        // A refusal must not leave a half-built series behind in the object.
        EXPECT_EQ(q.pSyntheticImage, nullptr);
    }
}

TEST(SyntheticSeries, HeaderCopyKeepsTheDestinationsNamesDataAndNoExtensions) {
    ImagePtr source = MakeImage(3, 2, 1, 1, DT_FLOAT32_CODE, "/s/source.nii");
    // The marks set on the source are chosen so that they tell copying apart: the form code and
    // description must arrive, the extension must not.
    source->qform_code = 2;
    source->descrip[0] = u'Q';
    source->num_ext = 1;
    source->ext_list = new nifti1_extension[1]();
    // Grid and data type differ from the source's, so a copy that did nothing would fail the
    // checks on nx and datatype.
    ImagePtr destination = MakeImage(5, 5, 5, 1, DT_UINT8_CODE, "/d/dest.nii");
    void* data = destination->data;
    QZ_fMRIProcessing q;
    EXPECT_EQ(q.CopyNiftiHeader(destination.get(), source.get()), 1);
    EXPECT_EQ(destination->nx, 3);
    EXPECT_EQ(destination->datatype, DT_FLOAT32_CODE);
    EXPECT_EQ(destination->qform_code, 2);
    EXPECT_EQ(destination->descrip[0], u'Q');
    // Only the header changes, the block of voxels stays. The destination now describes 3 * 2 * 1
    // floats, 24 bytes, over a block made for 125 single bytes; a caller has to see to it that the
    // block is large enough for the new header.
    EXPECT_EQ(destination->data, data);
    EXPECT_EQ(NameText(destination->iname, destination->iname_len), "/d/dest.nii");
    // The list pointer isn't shared with the source, so the two images never refer to the same
    // extensions.
    EXPECT_EQ(destination->num_ext, 0);
    EXPECT_EQ(destination->ext_list, nullptr);
}

}  // namespace
