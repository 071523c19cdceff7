// Region voxel tables on small hand-made label volumes: slot layouts, voxel order, table
// replacement, the one-label table, counts, and the faulty inputs (labels out of range, other
// datatypes, unreadable images, mismatched grids).

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmoran_common/message_sink.h"
#include "../support/test_images.h"
#include "QZ_fMRIProcessing.h"
#include "connectivity/region_tables.h"
#include "tavelon/KVQ_fMRIProcessing.h"

namespace {

// Storage index of a voxel of an nx x ny grid.
int64_t IndexOf(const BACOORdPAR& c, int nx, int ny) {
    return c.x + static_cast<int64_t>(nx) * (c.y + static_cast<int64_t>(ny) * c.z);
}

// An 8 x 8 x 10 uint8 label volume (640 voxels) with label 7 at byte indexes 10, 11 and 500.
ImagePtr LabelSevenVolume() {
    ImagePtr image = MakeImage(8, 8, 10, 1, DT_UINT8_CODE);
    uint8_t* v = Voxels<uint8_t>(image);
    v[10] = v[11] = v[500] = 7;
    v[3] = 1;
    v[600] = 84;
    return image;
}

}  // namespace

TEST(RegionTables, MaskTableListsALabelsVoxelsInStorageOrder) {
    QZ_fMRIProcessing q;
    ImagePtr labels = LabelSevenVolume();
    BAMASKPAR* table = q.ObtainMaskInfo(labels.get(), 84);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table, q.pBAMask);
    EXPECT_EQ(q.nBAMaskElements, 84);
    EXPECT_EQ(q.nRegionSlots, 84);
    ASSERT_EQ(table[6].nVoxels, 3);
    const BACOORdPAR* v = table[6].pstVoxels;
    EXPECT_EQ(IndexOf(v[0], 8, 8), 10);
    EXPECT_EQ(IndexOf(v[1], 8, 8), 11);
    EXPECT_EQ(IndexOf(v[2], 8, 8), 500);
    EXPECT_EQ(v[2].x, 4);  // 500 = 4 + 8 * (6 + 8 * 7)
    EXPECT_EQ(v[2].y, 6);
    EXPECT_EQ(v[2].z, 7);
    EXPECT_EQ(table[0].nVoxels, 1);
    EXPECT_EQ(table[83].nVoxels, 1);
    EXPECT_EQ(IndexOf(table[83].pstVoxels[0], 8, 8), 600);
    EXPECT_EQ(table[0].nRegions, 84);
}

TEST(RegionTables, MaskTableWritesItsRegionCountIntoElementZeroOnly) {
    QZ_fMRIProcessing q;
    ImagePtr labels = LabelSevenVolume();
    BAMASKPAR* table = q.ObtainMaskInfo(labels.get(), 116);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(q.nBAMaskElements, 116);
    EXPECT_EQ(table[0].nRegions, 116);
    EXPECT_EQ(table[0].nVoxels, 1);  // the voxels of label 1
    for (int s = 1; s < 116; ++s) {
        EXPECT_EQ(table[s].nRegions, 84) << s;
        EXPECT_EQ(table[s].nTimePoints, 230) << s;
    }
}

TEST(RegionTables, EmptyRegionsHaveEmptyListsAndSlotZeroOfLabelIndexedTablesHasNone) {
    QZ_fMRIProcessing q;
    ImagePtr labels = LabelSevenVolume();
    BAMASKPAR* mask = q.ObtainMaskInfo(labels.get(), 84);
    EXPECT_EQ(mask[40].nVoxels, 0);
    EXPECT_NE(mask[40].pstVoxels, nullptr);

    BAMASKPAR* ba = q.ObtainBAInfo(labels.get());
    EXPECT_EQ(q.nBAMaskElements, 85);
    EXPECT_EQ(q.nRegionSlots, 85);
    EXPECT_EQ(ba[0].nVoxels, 0);
    EXPECT_EQ(ba[0].pstVoxels, nullptr);
    EXPECT_EQ(ba[7].nVoxels, 3);
    EXPECT_EQ(ba[84].nVoxels, 1);
    EXPECT_EQ(ba[40].nVoxels, 0);
    EXPECT_NE(ba[40].pstVoxels, nullptr);

    BAMASKPAR* aal = q.ObtainAALInfo(labels.get(), 116);
    EXPECT_EQ(aal, q.pAALMask);
    EXPECT_EQ(q.nAALMaskElements, 117);
    EXPECT_EQ(q.nRegionSlots, 85);  // the AAL table leaves the slot count of pBAMask alone
    EXPECT_EQ(aal[0].pstVoxels, nullptr);
    EXPECT_EQ(aal[7].nVoxels, 3);
    EXPECT_EQ(aal[0].nRegions, 84);
    EXPECT_EQ(ba, q.pBAMask);  // untouched by the AAL table

    BAMASKPAR* fresh = q.ObtainBAInfoNew(labels.get());
    EXPECT_EQ(q.nBAMaskElements, 84);
    EXPECT_EQ(q.nRegionSlots, 84);
    EXPECT_EQ(fresh[6].nVoxels, 3);
    EXPECT_EQ(fresh[0].nVoxels, 1);
}

TEST(RegionTables, LocalTableReplacesOnlyElementZero) {
    QZ_fMRIProcessing q;
    ImagePtr labels = LabelSevenVolume();
    BAMASKPAR* ba = q.ObtainBAInfo(labels.get());
    const BACOORdPAR* sevenList = ba[7].pstVoxels;
    BAMASKPAR* local = q.ObtainLocalBAInfo(labels.get(), 7);
    EXPECT_EQ(local, ba);
    EXPECT_EQ(q.nBAMaskElements, 85);
    ASSERT_EQ(local[0].nVoxels, 3);
    EXPECT_EQ(IndexOf(local[0].pstVoxels[2], 8, 8), 500);
    EXPECT_EQ(local[7].pstVoxels, sevenList);
    EXPECT_EQ(local[7].nVoxels, 3);
    EXPECT_EQ(local[84].nVoxels, 1);

    EXPECT_EQ(q.ObtainLocalBAInfo(labels.get(), 33)[0].nVoxels, 0);
    EXPECT_EQ(q.ObtainLocalBAInfo(labels.get(), 300)[0].nVoxels, 0);  // no byte holds 300
}

TEST(RegionTables, LocalTableOnAFreshObjectIsOneElementAndReleasedAsOne) {
    // Released with the object's 85 region slots, a one-element table would be overrun; the
    // sanitizer build of this test catches that.
    auto q = std::make_unique<QZ_fMRIProcessing>();
    ImagePtr labels = LabelSevenVolume();
    BAMASKPAR* local = q->ObtainLocalBAInfo(labels.get(), 7);
    EXPECT_EQ(q->nBAMaskElements, 1);
    EXPECT_EQ(q->nRegionSlots, 85);
    EXPECT_EQ(local[0].nVoxels, 3);
    q->ObtainBAInfo(labels.get());  // replaces the one-element table
    EXPECT_EQ(q->nBAMaskElements, 85);
    q->ObtainLocalBAInfo(labels.get(), 84);
    q.reset();
}

TEST(RegionTables, MinimumPixelsIsARunningMinimum) {
    QZ_fMRIProcessing q;
    ImagePtr labels = MakeImage(40, 40, 1, 1, DT_UINT8_CODE);
    uint8_t* v = Voxels<uint8_t>(labels);
    for (int i = 0; i < 1600; ++i) v[i] = i < 500 ? 1 : i < 800 ? 2 : 3;  // 500, 300, 800 voxels
    EXPECT_EQ(q.obtainLocalBAMinPixels(labels.get(), 3, 1), 500);
    EXPECT_EQ(q.nRegionSlots, 4);
    EXPECT_EQ(q.obtainLocalBAMinPixels(labels.get(), 3, 2), 300);
    EXPECT_EQ(q.obtainLocalBAMinPixels(labels.get(), 3, 3), 300);
    // An image without data tells nothing and keeps the minimum.
    ImagePtr empty = MakeImage(4, 4, 1, 1, DT_UINT8_CODE);
    std::free(empty->data);
    empty->data = nullptr;
    EXPECT_EQ(q.obtainLocalBAMinPixels(empty.get(), 3, 1), 300);
    EXPECT_EQ(q.obtainLocalBAMinPixels(labels.get(), 3, 9), 0);  // a label without voxels counts 0
}

TEST(RegionTables, TissueCountsNeedProbabilityAbove85) {
    QZ_fMRIProcessing q;
    ImagePtr labels = MakeImage(4, 2, 1, 1, DT_UINT8_CODE);
    ImagePtr tissue = MakeImage(4, 2, 1, 1, DT_UINT8_CODE);
    const uint8_t l[8] = {1, 1, 1, 2, 0, 2, 3, 9};
    const uint8_t p[8] = {85, 86, 255, 200, 255, 0, 90, 255};
    std::memcpy(labels->data, l, 8);
    std::memcpy(tissue->data, p, 8);
    float* counts = nullptr;
    EXPECT_EQ(q.ObtainVolofBA(labels.get(), tissue.get(), 3, &counts), 1);
    ASSERT_EQ(counts, q.pBAVolume.get());
    EXPECT_EQ(counts[0], 2.0f);  // 86 and 255 count, 85 does not
    EXPECT_EQ(counts[1], 1.0f);
    EXPECT_EQ(counts[2], 1.0f);  // label 9 lies beyond n = 3 and is skipped; label 0 never counts
}

// One map of eight voxels, all in region 1, stored in every way a segmentation comes: counted above
// a third of its own full scale (bytes 86..255, probabilities above 1/3), or refused when its values
// lie on neither scale, naming the map's file when it was read from one. Counts worked by hand.
TEST(RegionTables, TissueCountsTakeAThirdOfTheMapsOwnScale) {
    const double bytes[8] = {0, 84, 85, 86, 170, 255, 1, 2};  // 86, 170 and 255 are tissue
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        int datatype;
        double factor;      // stored value = byte x factor
        float slope;        // scl_slope of the map (0: unscaled)
        double values[8];   // when given (values[0] >= 0 or NaN), stored instead of the bytes
        bool own;
        float count;        // -1: refused
        const char* refusal;
        const char16_t* file = u"/study/Sub6/c1wT1.hdr";  // the header of a pair; null: no file
    } cases[] = {
        {"uint8 bytes", DT_UINT8_CODE, 1, 0, {}, false, 3, ""},
        {"int16 bytes", DT_INT16_CODE, 1, 0, {}, false, 3, ""},
        {"float32 probabilities", DT_FLOAT32_CODE, 1.0 / 255, 0, {}, false, 3, ""},  // 85/255 rounds up in float
        {"float64 probabilities", DT_FLOAT64_CODE, 1.0 / 255, 0, {}, false, 3, ""},
        {"uint8 scaled by 1/255", DT_UINT8_CODE, 1, 1.0f / 255, {}, false, 3, ""},
        {"float32 bytes", DT_FLOAT32_CODE, 1, 0, {}, false, 3, ""},
        {"probabilities a little above 1", DT_FLOAT32_CODE, 1, 0, {0, 0.2, 0.3333, 0.34, 1.2, 0.5, nan, 0.9}, true, 4,
         ""},
        {"a 0/1 map", DT_UINT8_CODE, 1, 0, {0, 1, 1, 0, 1, 0, 0, 0}, true, 3, ""},
        {"float32 0 to 1000", DT_FLOAT32_CODE, 1000.0 / 255, 0, {}, false, -1,
         "The tissue map c1wT1.hdr holds float32 values from 0 to 1000, neither probabilities (0 to 1) nor bytes (0 "
         "to 255); no region volumes were counted."},
        {"int16 scaled to 0 to 1000", DT_INT16_CODE, 1, 1000.0f / 255, {}, false, -1,
         "The tissue map c1wT1.hdr holds int16 values that its scaling makes 0 to 1000, neither probabilities (0 to "
         "1) nor bytes (0 to 255); no region volumes were counted."},
        {"float32 0 to 1000 of no file", DT_FLOAT32_CODE, 1000.0 / 255, 0, {}, false, -1,
         "The tissue map holds float32 values from 0 to 1000, neither probabilities (0 to 1) nor bytes (0 to 255); no "
         "region volumes were counted.",
         nullptr},
    };
    for (const auto& c : cases) {
        QZ_fMRIProcessing q;
        RecordingSink sink;
        q.SetMessageSink(&sink);
        ImagePtr labels = MakeImage(8, 1, 1, 1, DT_UINT8_CODE);
        std::memset(labels->data, 1, 8);
        ImagePtr tissue = MakeImage(8, 1, 1, 1, c.datatype);
        if (c.datatype == DT_FLOAT64_CODE) {  // the helper makes 4-byte voxels of every type but bytes and int16
            tissue->nbyper = 8;
            std::free(tissue->data);
            tissue->data = std::calloc(8, sizeof(double));
        }
        tissue->scl_slope = c.slope;
        if (c.file != nullptr)
            SetNiftiNames(tissue.get(), c.file, u"/study/Sub6/c1wT1.img");
        else
            SetNiftiNames(tissue.get(), std::u16string(), std::u16string());
        for (int i = 0; i < 8; ++i) {
            const double v = c.own ? c.values[i] : bytes[i] * c.factor;
            switch (c.datatype) {
                case DT_UINT8_CODE: Voxels<uint8_t>(tissue)[i] = static_cast<uint8_t>(v); break;
                case DT_INT16_CODE: Voxels<int16_t>(tissue)[i] = static_cast<int16_t>(v); break;
                case DT_FLOAT32_CODE: Voxels<float>(tissue)[i] = static_cast<float>(v); break;
                case DT_FLOAT64_CODE: Voxels<double>(tissue)[i] = v; break;
            }
        }
        float* counts = nullptr;
        const int done = q.ObtainVolofBA(labels.get(), tissue.get(), 2, &counts);
        ASSERT_NE(counts, nullptr) << c.what;
        if (c.count < 0) {
            EXPECT_EQ(done, 0) << c.what;
            EXPECT_EQ(counts[0], 0.0f) << c.what;
            EXPECT_EQ(sink.messages, std::vector<std::string>{c.refusal}) << c.what;
        } else {
            EXPECT_EQ(done, 1) << c.what;
            EXPECT_EQ(counts[0], c.count) << c.what;
            EXPECT_EQ(counts[1], 0.0f) << c.what;
            EXPECT_TRUE(sink.messages.empty()) << c.what;
        }
    }
}

TEST(RegionTables, TissueCountsRefuseImagesOnDifferentGrids) {
    QZ_fMRIProcessing q;
    RecordingSink sink;
    q.SetMessageSink(&sink);
    ImagePtr labels = MakeImage(4, 2, 1, 1, DT_UINT8_CODE);
    ImagePtr tissue = MakeImage(8, 2, 1, 1, DT_UINT8_CODE);  // walking its grid would overrun labels
    std::memset(labels->data, 1, 8);
    std::memset(tissue->data, 200, 16);
    float* counts = nullptr;
    EXPECT_EQ(q.ObtainVolofBA(labels.get(), tissue.get(), 2, &counts), 0);
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts[0], 0.0f);
    EXPECT_EQ(counts[1], 0.0f);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], "The label image and the tissue map lie on different grids; no region volumes were "
                                "counted.");
    EXPECT_EQ(q.ObtainVolofBA(nullptr, tissue.get(), 2, &counts), 0);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[1], "The label image or the tissue map is missing or cannot be read; no region volumes "
                                "were counted.");
}

TEST(RegionTables, LabelsOutsideTheTableAreSkipped) {
    QZ_fMRIProcessing q;
    ImagePtr labels = MakeImage(10, 1, 1, 1, DT_UINT8_CODE);
    const uint8_t l[10] = {84, 85, 116, 200, 255, 3, 0, 84, 1, 2};
    std::memcpy(labels->data, l, 10);
    BAMASKPAR* ba = q.ObtainBAInfo(labels.get());  // an AAL-numbered image given to the 84-region table
    EXPECT_EQ(ba[84].nVoxels, 2);
    int listed = 0;
    for (int s = 0; s < 85; ++s) listed += ba[s].nVoxels;
    EXPECT_EQ(listed, 5);
    BAMASKPAR* mask = q.ObtainMaskInfo(labels.get(), 3);
    EXPECT_EQ(mask[0].nVoxels + mask[1].nVoxels + mask[2].nVoxels, 3);
    EXPECT_EQ(q.ObtainMaskInfo(labels.get(), 0), nullptr);
    EXPECT_EQ(q.nBAMaskElements, 0);
}

TEST(RegionTables, LabelsAreReadByTheImagesDatatype) {
    QZ_fMRIProcessing q;
    // int16 labels up to 2109 (local nodes) and float labels, both common for atlases.
    ImagePtr wide = MakeImage(6, 1, 1, 1, DT_INT16_CODE);
    const int16_t w[6] = {2109, 1, 300, -5, 2109, 256};
    std::memcpy(wide->data, w, sizeof w);
    BAMASKPAR* nodes = q.ObtainMaskInfo(wide.get(), 2109);
    ASSERT_NE(nodes, nullptr);
    EXPECT_EQ(nodes[2108].nVoxels, 2);
    EXPECT_EQ(nodes[2108].pstVoxels[1].x, 4);
    EXPECT_EQ(nodes[299].nVoxels, 1);
    EXPECT_EQ(nodes[255].nVoxels, 1);  // 256 = bytes 0, 1: read as bytes it would be labels 0 and 1
    EXPECT_EQ(nodes[0].nVoxels, 1);

    ImagePtr floats = MakeImage(4, 1, 1, 1, DT_FLOAT32_CODE);
    const float f[4] = {7.0f, 6.9999995f, 0.2f, std::numeric_limits<float>::quiet_NaN()};
    std::memcpy(floats->data, f, sizeof f);
    BAMASKPAR* aal = q.ObtainAALInfo(floats.get(), 116);
    EXPECT_EQ(aal[7].nVoxels, 2);
    int listed = 0;
    for (int s = 0; s < 117; ++s) listed += aal[s].nVoxels;
    EXPECT_EQ(listed, 2);

    // Local table and tissue counts read the datatype too.
    EXPECT_EQ(q.ObtainLocalBAInfo(wide.get(), 300)[0].nVoxels, 1);
    ImagePtr tissue = MakeImage(6, 1, 1, 1, DT_FLOAT32_CODE);
    const float t[6] = {90.5f, 85.5f, 86.0f, 99.0f, 85.0f, 200.0f};
    std::memcpy(tissue->data, t, sizeof t);
    float* counts = nullptr;
    EXPECT_EQ(q.ObtainVolofBA(wide.get(), tissue.get(), 2109, &counts), 1);
    EXPECT_EQ(counts[2108], 1.0f);  // 90.5 counts, 85.0 does not
    EXPECT_EQ(counts[0], 1.0f);     // 85.5 is above 85
    EXPECT_EQ(counts[299], 1.0f);
}

// A label image whose header scales its numbers holds the labels its values are (stored x scl_slope
// + scl_inter, NIfTI's rule); a value between two whole numbers is the label of the nearer one, a
// half the one away from 0, as a float image's. Counts of labels 1..8 worked by hand.
TEST(RegionTables, ScaledLabelImagesHoldTheLabelsTheirValuesAre) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        int datatype;
        float slope, intercept;
        double stored[8];
        int32_t counts[8];  // voxels of labels 1 .. 8
    } cases[] = {
        {"uint8 unscaled", DT_UINT8_CODE, 0.0f, 0.0f, {1, 1, 2, 3, 0, 5, 8, 9}, {2, 1, 1, 0, 1, 0, 0, 1}},
        {"int16, slope 2 and intercept 1: values 1 1 3 5 -1 7 11 9", DT_INT16_CODE, 2.0f, 1.0f,
         {0, 0, 1, 2, -1, 3, 5, 4}, {2, 0, 1, 0, 1, 0, 1, 0}},
        {"uint8, slope 0.5: values 1 1.5 2 2.5 3 0 8 0.5", DT_UINT8_CODE, 0.5f, 0.0f, {2, 3, 4, 5, 6, 0, 16, 1},
         {2, 2, 2, 0, 0, 0, 0, 1}},
        {"float32, intercept 10", DT_FLOAT32_CODE, 1.0f, 10.0f, {-9, -9, -8, -7, -10, -5, -2, -1},
         {2, 1, 1, 0, 1, 0, 0, 1}},
        {"int16, slope not finite: unscaled", DT_INT16_CODE, nan, 50.0f, {1, 1, 2, 3, 0, 5, 8, 9},
         {2, 1, 1, 0, 1, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePtr labels = MakeImage(8, 1, 1, 1, c.datatype);
        labels->scl_slope = c.slope;
        labels->scl_inter = c.intercept;
        for (int i = 0; i < 8; ++i) {
            switch (c.datatype) {
                case DT_UINT8_CODE: Voxels<uint8_t>(labels)[i] = static_cast<uint8_t>(c.stored[i]); break;
                case DT_INT16_CODE: Voxels<int16_t>(labels)[i] = static_cast<int16_t>(c.stored[i]); break;
                case DT_FLOAT32_CODE: Voxels<float>(labels)[i] = static_cast<float>(c.stored[i]); break;
            }
        }
        QZ_fMRIProcessing q;
        BAMASKPAR* mask = q.ObtainMaskInfo(labels.get(), 8);
        ASSERT_NE(mask, nullptr);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(mask[k].nVoxels, c.counts[k]) << "label " << k + 1;
        EXPECT_EQ(q.ObtainLocalBAInfo(labels.get(), 1)[0].nVoxels, c.counts[0]);
        // Tissue counted by the labels' values too: every voxel is tissue.
        ImagePtr tissue = MakeImage(8, 1, 1, 1, DT_UINT8_CODE);
        std::memset(tissue->data, 200, 8);
        float* counts = nullptr;
        ASSERT_EQ(q.ObtainVolofBA(labels.get(), tissue.get(), 8, &counts), 1);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(counts[k], static_cast<float>(c.counts[k])) << "label " << k + 1;
    }
}

TEST(RegionTables, UnreadableImagesGiveTablesWithoutVoxels) {
    QZ_fMRIProcessing q;
    ImagePtr noData = LabelSevenVolume();
    std::free(noData->data);
    noData->data = nullptr;
    ImagePtr shortData = LabelSevenVolume();
    shortData->nvox = 100;  // fewer voxels than the grid holds: reading the grid would overrun
    ImagePtr rgb = LabelSevenVolume();
    rgb->datatype = DT_RGB24_CODE;
    for (nifti_image* image : {noData.get(), shortData.get(), rgb.get(), static_cast<nifti_image*>(nullptr)}) {
        BAMASKPAR* table = q.ObtainMaskInfo(image, 84);
        ASSERT_NE(table, nullptr);
        int listed = 0;
        for (int s = 0; s < 84; ++s) {
            listed += table[s].nVoxels;
            EXPECT_NE(table[s].pstVoxels, nullptr);
        }
        EXPECT_EQ(listed, 0);
        EXPECT_EQ(q.ObtainLocalBAInfo(image, 7)[0].nVoxels, 0);
    }
}

TEST(RegionTables, LargeVolumeTablesEqualAStraightScan) {
    // Large enough to be cut into many blocks that run in parallel.
    QZ_fMRIProcessing q;
    const int nx = 97, ny = 89, nz = 83;
    ImagePtr labels = MakeImage(nx, ny, nz, 1, DT_UINT8_CODE);
    uint8_t* v = Voxels<uint8_t>(labels);
    uint32_t state = 12345;
    const int64_t voxels = static_cast<int64_t>(nx) * ny * nz;
    for (int64_t i = 0; i < voxels; ++i) {
        state = state * 1664525u + 1013904223u;
        v[i] = static_cast<uint8_t>((state >> 24) % 120);  // 0..119: labels beyond 116 too
    }
    std::vector<std::vector<int64_t>> expected(117);
    for (int64_t i = 0; i < voxels; ++i)
        if (v[i] >= 1 && v[i] <= 116) expected[v[i]].push_back(i);
    BAMASKPAR* aal = q.ObtainAALInfo(labels.get(), 116);
    for (int s = 1; s <= 116; ++s) {
        ASSERT_EQ(aal[s].nVoxels, static_cast<int32_t>(expected[s].size())) << s;
        for (int k = 0; k < aal[s].nVoxels; ++k)
            ASSERT_EQ(IndexOf(aal[s].pstVoxels[k], nx, ny), expected[s][k]) << s << " " << k;
    }
    EXPECT_EQ(q.obtainLocalBAMinPixels(labels.get(), 116, 5), static_cast<int>(expected[5].size()));
}

TEST(RegionTables, FacadeForwardsTheTableMethods) {
    KVQ_fMRIProcessing facade;
    ImagePtr labels = LabelSevenVolume();
    BAMASKPAR* table = facade.ObtainMaskInfo(labels.get(), 84);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[6].nVoxels, 3);
    EXPECT_EQ(facade.ObtainBAInfo(labels.get())[7].nVoxels, 3);
    EXPECT_EQ(facade.ObtainBAInfoNew(labels.get())[6].nVoxels, 3);
    EXPECT_EQ(facade.ObtainAALInfo(labels.get(), 84)[84].nVoxels, 1);
    EXPECT_EQ(facade.ObtainLocalBAInfo(labels.get(), 7)[0].nVoxels, 3);
    EXPECT_EQ(facade.obtainLocalBAMinPixels(labels.get(), 84, 7), 3);
    float* counts = nullptr;
    EXPECT_EQ(facade.ObtainVolofBA(labels.get(), labels.get(), 84, &counts), 1);
    EXPECT_EQ(counts[6], 0.0f);  // label bytes 7 are not above 85 as probabilities
}
