// Region sums, mean series, centroids, lagged change shares and correlation, on small series whose
// values are worked by hand.
#include "connectivity/region_series_pairs.h"

#include "synthetic_series.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavelon;

namespace {

// World coordinates of a 3 mm grid shifted by (-10, 20, 5).
void ShiftedGrid(int x, int y, int z, float& fx, float& fy, float& fz) {
    fx = 3.0f * x - 10.0f;
    fy = 3.0f * y + 20.0f;
    fz = 3.0f * z + 5.0f;
}

}  // namespace

TEST(RegionSeries, MeansAndCentroidsUseTheirDivisors) {
    // Region 1 carries 2.0 + t in every voxel (the voxel noise is 0); region 2 has no voxels.
    std::vector<double> ramp(5);
    for (int t = 0; t < 5; ++t) ramp[t] = 2.0 + t;
    synthetic::Series s = synthetic::MakeSeries({ramp, ramp}, DT_FLOAT32_CODE, 0.0);
    synthetic::Table table = synthetic::LabelIndexedTable(2, {2});
    RegionPairSeries series;
    ASSERT_EQ(PrepareRegionPairSeries(s.image.get(), table.data() + 1, 2, 5, ShiftedGrid, series),
              RegionSeriesStatus::Ok);
    for (int t = 0; t < 5; ++t) {
        EXPECT_EQ(series.rows.Series(0)[t], static_cast<float>(8.0 * (2.0 + t) / (8 + 1e-7)));
        EXPECT_EQ(series.columns.Series(0)[t], static_cast<float>(8.0 * (2.0 + t) / (8 + 1e-9)));
        EXPECT_EQ(series.rows.Series(1)[t], 0.0f);
    }
    // Block 0 spans voxels 0..1 on each axis: centroid at index 0.5 -> (-8.5, 21.5, 6.5) * 8 / (8 + e).
    EXPECT_NEAR(series.rows.Centroid(0)[0], -8.5 * 8 / (8 + 1e-7), 1e-12);
    EXPECT_NEAR(series.columns.Centroid(0)[1], 21.5 * 8 / (8 + 1e-9), 1e-12);
    EXPECT_EQ(series.rows.Centroid(1)[2], 0.0);
    // The empty region: r = 0, distance = the other centroid's distance from the origin.
    const PairStatistics p = ComputePairStatistics(series, 0, 1, 3, ChangeRule::SameDirection);
    EXPECT_EQ(p.r, 0.0);
    EXPECT_NEAR(p.distance, std::sqrt(8.5 * 8.5 + 21.5 * 21.5 + 6.5 * 6.5), 1e-5);
}

TEST(RegionSeries, Int16SeriesAreReadAsTheirValues) {
    // Stored 1000, 1050, 1100 in each of 8 voxels; the header's scaling makes the values.
    const struct {
        float slope, intercept;
        double values[3];
    } cases[] = {
        {0.0f, 7.0f, {1000, 1050, 1100}},  // slope 0: unscaled, the intercept ignored
        {1.0f, 0.0f, {1000, 1050, 1100}},
        {2.0f, 0.0f, {2000, 2100, 2200}},
        {0.5f, -100.0f, {400, 425, 450}},
    };
    for (const auto& c : cases) {
        synthetic::Series s = synthetic::MakeSeries({{0.0, 0.5, 1.0}}, DT_INT16_CODE, 0.0);
        s.image->scl_slope = c.slope;
        s.image->scl_inter = c.intercept;
        synthetic::Table table = synthetic::LabelIndexedTable(1);
        RegionSums sums;
        ASSERT_EQ(ComputeRegionSums(s.image.get(), table.data() + 1, 1, 3, nullptr, sums), RegionSeriesStatus::Ok);
        for (int t = 0; t < 3; ++t) EXPECT_EQ(sums.seriesSums[t], 8 * c.values[t]) << c.slope << " " << t;
    }
}

TEST(RegionSeries, RefusesWhatItCannotRead) {
    synthetic::Series s = synthetic::MakeSeries({{1, 2, 3, 4}, {4, 3, 2, 1}}, DT_FLOAT32_CODE, 0.0);
    synthetic::Table table = synthetic::LabelIndexedTable(2);
    RegionSums sums;
    // More time points than the image holds: refused, nothing read past the voxel block.
    EXPECT_EQ(ComputeRegionSums(s.image.get(), table.data() + 1, 2, 5, nullptr, sums), RegionSeriesStatus::TooFewVolumes);
    EXPECT_TRUE(sums.seriesSums.empty());
    EXPECT_EQ(ComputeRegionSums(s.image.get(), table.data() + 1, 2, 2, nullptr, sums), RegionSeriesStatus::SeriesTooShort);
    EXPECT_EQ(ComputeRegionSums(nullptr, table.data() + 1, 2, 4, nullptr, sums), RegionSeriesStatus::NoImageData);
    EXPECT_EQ(ComputeRegionSums(s.image.get(), nullptr, 2, 4, nullptr, sums), RegionSeriesStatus::BadRegionTable);
    table.voxels[2][3].x = 9;  // outside the 4 x 4 x 4 grid
    EXPECT_EQ(ComputeRegionSums(s.image.get(), table.data() + 1, 2, 4, nullptr, sums), RegionSeriesStatus::VoxelOutsideGrid);
    table.voxels[2][3].x = 0;
    table.slots[2].pstVoxels = nullptr;
    EXPECT_EQ(ComputeRegionSums(s.image.get(), table.data() + 1, 2, 4, nullptr, sums), RegionSeriesStatus::BadRegionTable);
    for (int datatype : {DT_UINT8_CODE, DT_INT32_CODE, DT_FLOAT64_CODE}) {
        s.image->datatype = datatype;
        EXPECT_EQ(CheckSeriesImage(s.image.get(), 4), RegionSeriesStatus::UnsupportedDatatype) << datatype;
    }
}

TEST(RegionSeries, LaggedChangeShares) {
    // Row changes +, +, -, 0, +; column changes -, +, +, -, 0 (signs of one-step differences).
    const int8_t row[] = {1, 1, -1, 0, 1};
    const int8_t column[] = {-1, 1, 1, -1, 0};
    double f = 0, g = 0;
    // Forward pairs (row[k], column[k+1]), k = 0..3: (+,+) (+,+) (-,-) (0,0) -> 4 same.
    // Backward pairs (row[k+1], column[k]): (+,-) (-,+) (0,+) (+,-) -> 0 same, 3 opposite.
    LaggedChangeRatios(row, column, 4, ChangeRule::SameDirection, f, g);
    EXPECT_DOUBLE_EQ(f, 4 / (4 + 1e-11));
    EXPECT_DOUBLE_EQ(g, 0.0);
    LaggedChangeRatios(row, column, 4, ChangeRule::OppositeDirection, f, g);
    EXPECT_DOUBLE_EQ(f, 0.0);
    EXPECT_DOUBLE_EQ(g, 3 / (4 + 1e-11));
    LaggedChangeRatios(row, column, 4, ChangeRule::OppositeOrBothZero, f, g);
    EXPECT_DOUBLE_EQ(f, 1 / (4 + 1e-11));
    // The forward share of (j, i) counts the pairs of the backward share of (i, j).
    double f2 = 0, g2 = 0;
    LaggedChangeRatios(column, row, 4, ChangeRule::OppositeDirection, f2, g2);
    EXPECT_DOUBLE_EQ(f2, 3 / (4 + 1e-11));
    LaggedChangeRatios(row, column, 0, ChangeRule::SameDirection, f, g);
    EXPECT_EQ(f, 0.0);
    EXPECT_EQ(g, 0.0);
}

TEST(RegionSeries, ConstantSeriesHasNoCorrelation) {
    // A constant region (variance term 0 in exact arithmetic, rounding may leave it just below 0)
    // against a varying one: r = 0, never NaN.
    synthetic::Series s = synthetic::MakeSeries({std::vector<double>(50, 0.1), synthetic::WhiteNoise(50, 3)},
                                                DT_FLOAT32_CODE, 0.0);
    synthetic::Table table = synthetic::LabelIndexedTable(2);
    RegionPairSeries series;
    ASSERT_EQ(PrepareRegionPairSeries(s.image.get(), table.data() + 1, 2, 50, nullptr, series), RegionSeriesStatus::Ok);
    const PairStatistics p = ComputePairStatistics(series, 0, 1, 48, ChangeRule::SameDirection);
    EXPECT_EQ(p.r, 0.0);
    EXPECT_EQ(p.t, 0.0);
}
