#include "velmoran_common/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(Records, DefaultPbConnIsTheDocumentedBytes) {
    PBCONNPR pair;
    unsigned char bytes[28];
    std::memcpy(bytes, &pair, sizeof bytes);
    const unsigned char expected[28] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0x00, 0x50, 0xC3, 0x47, 0x00, 0x50, 0xC3, 0x47, 0x00, 0x50, 0xC3, 0x47};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 28));
}

TEST(Records, FileRecordSizes) {
    EXPECT_EQ(6u, sizeof(BACOORdPAR));
    EXPECT_EQ(28u, sizeof(PBCONNPR));
    EXPECT_EQ(28u, sizeof(LINEARTRENDPAR));
    EXPECT_EQ(888u, sizeof(REGRESSPAR));
    EXPECT_EQ(8u, sizeof(ACTIVEPAR));
    EXPECT_EQ(16u, sizeof(complex_double));
    EXPECT_EQ(6416u, sizeof(DCMIOBAENCODEPAR));
    EXPECT_EQ(6424u, sizeof(MLREGPAR));
    EXPECT_EQ(24u, sizeof(ENERGYPAR));
    EXPECT_EQ(12u, sizeof(THREEDPAR));
    // s subjects of 84 x 84 pairs.
    EXPECT_EQ(197568u, 84u * 84u * sizeof(PBCONNPR));
}

TEST(Records, Defaults) {
    std::vector<BAMASKPAR> table(3);
    EXPECT_EQ(84, table[0].nRegions);
    EXPECT_EQ(230, table[0].nTimePoints);
    EXPECT_EQ(0, table[0].nVoxels);
    EXPECT_EQ(nullptr, table[0].pstVoxels);

    const THREEDPAR settings;
    EXPECT_EQ(0, settings.flag);
    EXPECT_EQ(84, settings.n);
    EXPECT_EQ(5, settings.mode);

    LINEARTRENDPAR trend;
    EXPECT_EQ(4, trend.nIndex);
    for (float c : trend.fCoef) EXPECT_EQ(0.0f, c);
    EXPECT_EQ(0.0f, trend.fReserved1);

    REGRESSPAR regress;
    EXPECT_EQ(10, regress.nRow);
    EXPECT_EQ(10, regress.nCol);
    for (auto& row : regress.dbMatrix)
        for (double v : row) EXPECT_EQ(0.0, v);
    for (double v : regress.dbCoef) EXPECT_EQ(0.0, v);

    MLREGPAR ml;
    for (int c : ml.nCount) EXPECT_EQ(0, c);
    EXPECT_EQ(0.0f, ml.fInitial);
    EXPECT_EQ(0.0f, ml.fConstant);

    DCMIOBAENCODEPAR enc;
    for (int c : enc.nCount) EXPECT_EQ(0, c);

    BACOORdPAR voxel;
    EXPECT_EQ(0, voxel.x + voxel.y + voxel.z);
    ACTIVEPAR active;
    EXPECT_EQ(0.0f, active.fValue);
    EXPECT_EQ(0.0f, active.fMeanDiff);
    ENERGYPAR energy;
    EXPECT_EQ(0.0, energy.dbRest + energy.dbTask + energy.dbActivation);
    COMPLEX spectrum;
    EXPECT_EQ(nullptr, spectrum.pstSpectrum);
}
