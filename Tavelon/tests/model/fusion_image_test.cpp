// The fusion image: colours of region values worked out by hand, the grey and black voxels, the
// names, the reused record and the refusals.

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "velmoran_common/message_sink.h"
#include "support/test_images.h"

namespace {

// A label's value sits at label * 86 - 2, which is row label - 1, column 84.
constexpr int kStride = 86;

struct FusionCase {
    const char* what;
    float value;          // the region's value
    uint8_t label, grey;  // the voxel's label and anatomical grey level
    std::array<uint8_t, 3> rgb;
};

// A positive value gives red 255 and blue 0, a negative one red 0 and blue 255; green is |value| *
// 255 / 6, truncated and capped at 255. So 3 gives 127.5 -> 127, 0.5 gives 21.25 -> 21, and from 6
// on green stays 255. A grey level of 0 takes precedence over label and value.
TEST(Fusion, ColoursOfRegionValuesGreyAndBlack) {
    const std::vector<FusionCase> cases = {
        {"positive 3", 3.0f, 3, 90, {255, 127, 0}},
        {"negative 3", -3.0f, 3, 90, {0, 127, 255}},
        {"positive 6", 6.0f, 3, 90, {255, 255, 0}},
        {"positive 10", 10.0f, 3, 90, {255, 255, 0}},
        {"negative 10", -10.0f, 3, 90, {0, 255, 255}},
        {"positive 0.5", 0.5f, 3, 90, {255, 21, 0}},
        {"value 0 shows grey", 0.0f, 3, 90, {90, 90, 90}},
        {"label 0 shows grey", 3.0f, 0, 77, {77, 77, 77}},
        {"grey 0 is black", 3.0f, 3, 0, {0, 0, 0}},
        {"label 255", -6.0f, 255, 1, {0, 255, 255}},
    };
    QZ_fMRIProcessing q;
    for (const FusionCase& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePtr anatomy = MakeImage(3, 2, 2, 1, DT_UINT8_CODE, "/data/anat/ch2.nii");
        ImagePtr labels = MakeImage(3, 2, 2, 1, DT_UINT8_CODE, "/data/anat/labels.nii");
        // 256 rows reach label 255, whose cell is 255 * 86 - 2 = 21928 of 22016. Label 0 would
        // give index -2, so its case writes the value to label 1's cell, and the voxel must still
        // show grey. The filler 99 would come out as 255, 255, 0, which exposes a wrong read
        // wherever another colour is expected.
        std::vector<float> table(256 * kStride, 99.0f);
        // Only column stride - 2 of the label's row is read; the neighbours hold decoys.
        table[c.label * kStride - 2 + (c.label == 0 ? kStride : 0)] = c.value;
        // x + nx * (y + ny * z) = 10, so the voxel's colour bytes are 30, 31 and 32.
        const int p = 1 + 3 * (1 + 2 * 1);  // voxel (1, 1, 1)
        Voxels<uint8_t>(anatomy)[p] = c.grey;
        Voxels<uint8_t>(labels)[p] = c.label;
        nifti_image* fusion = q.NImFusion(table.data(), kStride, anatomy.get(), labels.get());
        ASSERT_NE(fusion, nullptr);
        const uint8_t* rgb = static_cast<const uint8_t*>(fusion->data);
        EXPECT_EQ(rgb[3 * p], c.rgb[0]);
        EXPECT_EQ(rgb[3 * p + 1], c.rgb[1]);
        EXPECT_EQ(rgb[3 * p + 2], c.rgb[2]);
        // Every other voxel has grey 0 and is black.
        for (int v = 0; v < 12; ++v)
            if (v != p) { EXPECT_EQ(rgb[3 * v] + rgb[3 * v + 1] + rgb[3 * v + 2], 0) << v; }
    }
}

TEST(Fusion, StrideEightySixReadsTableIndex256ForLabelThree) {
    QZ_fMRIProcessing q;
    ImagePtr anatomy = MakeImage(1, 1, 1, 1, DT_UINT8_CODE);
    ImagePtr labels = MakeImage(1, 1, 1, 1, DT_UINT8_CODE);
    Voxels<uint8_t>(anatomy)[0] = 50;
    Voxels<uint8_t>(labels)[0] = 3;
    // Three rows are just enough, index 256 being the last but one of 258. The other cells are 0,
    // so reading one of them would show grey 50 in all channels instead of a colour.
    std::vector<float> table(3 * kStride, 0.0f);
    table[256] = -1.2f;  // row 2, column 84
    nifti_image* fusion = q.NImFusion(table.data(), kStride, anatomy.get(), labels.get());
    ASSERT_NE(fusion, nullptr);
    const uint8_t* rgb = static_cast<const uint8_t*>(fusion->data);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[1], 51);  // 1.2 * 255 / 6 = 51.0 (float 1.2 is a hair above; truncated)
    EXPECT_EQ(rgb[2], 255);
}

TEST(Fusion, NamesTypeAndReusedRecord) {
    struct NameCase { int kind; const char* fname; const char* iname; const char* fusionF; const char* fusionI; };
    QZ_fMRIProcessing q;
    nifti_image* first = nullptr;
    for (const NameCase& c : std::vector<NameCase>{{1, "/d/ch2bet.nii", "/d/ch2bet.nii", "RGB/d/ch2bet.nii", "RGB/d/ch2bet.nii"},
                                                   {2, "/d/ch2bet.hdr", "/d/ch2bet.img", "RGB/d/ch2bet.hdr", "RGB/d/ch2bet.img"}}) {
        SCOPED_TRACE(c.kind);
        ImagePtr anatomy = MakeImage(2, 2, 1, 1, DT_UINT8_CODE);
        SetNiftiNames(anatomy.get(), Utf8ToUtf16(c.fname), Utf8ToUtf16(c.iname));
        anatomy->nifti_type = c.kind;
        Voxels<uint8_t>(anatomy)[0] = static_cast<uint8_t>(10 * c.kind);
        ImagePtr labels = MakeImage(2, 2, 1, 1, DT_UINT8_CODE);
        // Both values are 0, so voxel 0 keeps its grey level, 10 in the first round and 20 in the
        // second. The check of the first data byte thereby tells the newer fusion from the older.
        float table[2] = {0.0f, 0.0f};
        nifti_image* fusion = q.NImFusion(table, 2, anatomy.get(), labels.get());
        ASSERT_NE(fusion, nullptr);
        if (first == nullptr) first = fusion;
        // A pointer kept from an earlier call shows the later fusion, so a caller that needs both
        // has to copy the first.
        EXPECT_EQ(fusion, first);  // the same record, holding the newer fusion
        EXPECT_EQ(NameText(fusion->fname, fusion->fname_len), c.fusionF);
        EXPECT_EQ(NameText(fusion->iname, fusion->iname_len), c.fusionI);
        // The prefix goes before the whole path, not before the file name, and adds three
        // characters to the length.
        EXPECT_EQ(fusion->iname_len, anatomy->iname_len + 3);
        EXPECT_EQ(fusion->datatype, DT_RGB24_CODE);
        EXPECT_EQ(fusion->nbyper, 3);
        EXPECT_EQ(fusion->nifti_type, c.kind);
        EXPECT_EQ(fusion->nx, 2);
        EXPECT_EQ(static_cast<const uint8_t*>(fusion->data)[0], 10 * c.kind);
    }
}

TEST(Fusion, MismatchedGridsWideVoxelsAndShortRowsAreRefused) {
    struct Refusal { const char* what; int labelNx; int32_t anatomyType; int stride; float labelSlope = 1.0f; };
    // Each row breaks one condition and keeps the others valid. A stride of 1 would put label 1 at
    // index 1 * 1 - 2 = -1, before the table, and a slope of 2 would turn label 3 into 6.
    for (const Refusal& c : std::vector<Refusal>{{"grids differ", 3, DT_UINT8_CODE, 2},
                                                  {"two bytes per voxel", 2, DT_INT16_CODE, 2},
                                                  {"stride below 2", 2, DT_UINT8_CODE, 1},
                                                  {"labels scaled to other values", 2, DT_UINT8_CODE, 2, 2.0f}}) {
        SCOPED_TRACE(c.what);
        RecordingSink sink;
        QZ_fMRIProcessing q;
        q.SetMessageSink(&sink);
        ImagePtr anatomy = MakeImage(2, 2, 2, 1, c.anatomyType);
        ImagePtr labels = MakeImage(c.labelNx, 2, 2, 1, DT_UINT8_CODE);
        labels->scl_slope = c.labelSlope;
        float table[4] = {1, 1, 1, 1};
        EXPECT_EQ(q.NImFusion(table, c.stride, anatomy.get(), labels.get()), nullptr);
        EXPECT_EQ(sink.messages.size(), 1u);
        // The refusal leaves no record behind: on a fresh object the pointer is still null.
        EXPECT_EQ(q.pFusionImage, nullptr);
    }
}

}  // namespace
