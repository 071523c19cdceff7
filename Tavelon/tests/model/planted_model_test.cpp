// A float32 series over the AAL regions of the 3 mm grid (61 x 73 x 61 x 230) whose region means
// follow a planted model: region 10 one volume later = b0 + 0.6 m(20) - 0.3 m(30) - 0.15 m(40) +
// noise, with region 40 listed among the synchronous inputs although it acts with a negative sign.

#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "atlas_grid.h"
#include "model_fixture.h"
#include "missing_test_data.h"

using namespace model_test;

TEST(PlantedModel, CoefficientsRecoveredOnTheAtlasGridAndTheWrongSignPruned) {
    const OwnedImage labels = AALRegionsOn3mmGrid();
    if (!labels) SKIP_FOR_MISSING_DATA("neither the data root nor mricron-data holds the AAL atlas");
    ASSERT_EQ(labels->nx * labels->ny * labels->nz, 61 * 73 * 61);
    const int n = 116, nt = 230;
    constexpr int target = 10, driver = 20, opposite = 30, wrongSign = 40;

    QZ_fMRIProcessing q;
    BAMASKPAR* tables = q.ObtainMaskInfo(labels.get(), n);
    ASSERT_NE(tables, nullptr);
    for (int r : {target, driver, opposite, wrongSign}) ASSERT_GT(tables[r].nVoxels, 20) << "region " << r + 1;

    // Every region an AR(1) series, the target one volume behind its planted inputs.
    WindowsRandom random(3);
    std::vector<std::vector<double>> m(n, std::vector<double>(nt));
    for (int r = 0; r < n; ++r)
        for (int t = 0; t < nt; ++t) m[r][t] = (t > 0 ? 0.3 * m[r][t - 1] : 0.0) + Normal(random);
    for (int t = 1; t < nt; ++t)
        m[target][t] = 0.4 + 0.6 * m[driver][t - 1] - 0.3 * m[opposite][t - 1] - 0.15 * m[wrongSign][t - 1] +
                       0.05 * Normal(random);

    ImagePtr series = MakeImage(labels->nx, labels->ny, labels->nz, nt, DT_FLOAT32_CODE);
    const int64_t volume = static_cast<int64_t>(labels->nx) * labels->ny * labels->nz;
    const auto* label = static_cast<const uint8_t*>(labels->data);
    float* data = static_cast<float*>(series->data);
    for (int t = 0; t < nt; ++t)
        for (int64_t v = 0; v < volume; ++v)
            data[t * volume + v] = label[v] > 0 && label[v] <= n ? static_cast<float>(1000.0 + 100.0 * m[label[v] - 1][t]) : 0.0f;

    std::vector<DCMIOBAENCODEPAR> lists(n);
    lists[target].nCount[0] = 2, lists[target].nIndex[0][0] = driver, lists[target].nIndex[0][1] = wrongSign;
    lists[target].nCount[1] = 1, lists[target].nIndex[1][0] = opposite;
    const MLREGPAR* model = q.MLREGParMethodOne(n, tables, series.get(), lists.data());
    ASSERT_NE(model, nullptr);

    const MLREGPAR& r = model[target];
    ASSERT_EQ(r.nCount[0], 1);
    EXPECT_EQ(r.nIndex[0][0], driver);
    EXPECT_NEAR(r.fCoef[0][0], 0.6, 0.02);
    ASSERT_EQ(r.nCount[1], 1);
    EXPECT_EQ(r.nIndex[1][0], opposite);
    EXPECT_NEAR(r.fCoef[1][0], 0.3, 0.02);  // entered negated
    // The outputs: region 20 drives the target, region 40 no longer does.
    ASSERT_EQ(model[driver].nCount[2], 1);
    EXPECT_EQ(model[driver].nIndex[2][0], target);
    EXPECT_EQ(model[wrongSign].nCount[2], 0);
    ASSERT_EQ(model[opposite].nCount[3], 1);
    EXPECT_EQ(model[opposite].nIndex[3][0], target);
}
