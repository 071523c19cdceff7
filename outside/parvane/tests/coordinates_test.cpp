// Voxel <-> world conversions on hand-worked transforms.

#include "parvane/KVQ_NIFTI_IO.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>

namespace {

// A 10 x 12 x 8 grid with spacings 2, 3, 4 and no transform codes.
nifti_image Grid() {
    nifti_image image;
    image.nx = 10; image.ny = 12; image.nz = 8;
    image.dx = 2.0f; image.dy = 3.0f; image.dz = 4.0f;
    return image;
}

void SetMatrix(float (&m)[4][4], std::initializer_list<float> rows) {
    auto it = rows.begin();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = *it++;
    m[3][0] = m[3][1] = m[3][2] = 0.0f;
    m[3][3] = 1.0f;
}

}  // namespace

TEST(Coordinates, SformWinsOverQformWhichWinsOverSpacings) {
    KVQ_NIFTI_IO io;
    nifti_image image = Grid();
    SetMatrix(image.qto_xyz, {-2, 0, 0, 9, 0, 3, 0, -18, 0, 0, 4, -12});
    SetMatrix(image.sto_xyz, {0, -3, 0, 30, 2, 0, 0, -10, 0, 0, 4, -20});
    float x, y, z;

    // Neither code: spacings only, origin at voxel 0.
    io.NiftiCoordijkToXyz(&image, 1, 2, 3, x, y, z);
    EXPECT_FLOAT_EQ(2.0f, x); EXPECT_FLOAT_EQ(6.0f, y); EXPECT_FLOAT_EQ(12.0f, z);

    image.qform_code = 1;
    io.NiftiCoordijkToXyz(&image, 1, 2, 3, x, y, z);
    EXPECT_FLOAT_EQ(7.0f, x); EXPECT_FLOAT_EQ(-12.0f, y); EXPECT_FLOAT_EQ(0.0f, z);

    image.sform_code = 4;  // rows swap i and j: x = -3j + 30, y = 2i - 10
    io.NiftiCoordijkToXyz(&image, 1, 2, 3, x, y, z);
    EXPECT_FLOAT_EQ(24.0f, x); EXPECT_FLOAT_EQ(-8.0f, y); EXPECT_FLOAT_EQ(-8.0f, z);

    int i, j, k;
    EXPECT_EQ(1, io.NiftiCoordxyzToIjk(&image, 24.0f, -8.0f, -8.0f, i, j, k));
    EXPECT_EQ(1, i); EXPECT_EQ(2, j); EXPECT_EQ(3, k);
    // The origin of the sform: x = 0 at j = 10, y = 0 at i = 5, z = 0 at k = 5.
    EXPECT_EQ(1, io.NiftiOff(&image, i, j, k));
    EXPECT_EQ(5, i); EXPECT_EQ(10, j); EXPECT_EQ(5, k);
}

TEST(Coordinates, RoundingIsToTheNearestVoxelWithHalvesAwayFromZero) {
    KVQ_NIFTI_IO io;
    nifti_image image = Grid();
    image.qform_code = 2;
    // World 0 lies at voxel index 2.5 along x, -1.5 along y and 1.25 along z.
    SetMatrix(image.qto_xyz, {2, 0, 0, -5, 0, 2, 0, 3, 0, 0, 4, -5});
    int i, j, k;
    const int inside = io.NiftiOff(&image, i, j, k);
    EXPECT_EQ(3, i);
    EXPECT_EQ(-2, j);  // outside the grid: reported as it comes, and the result says so
    EXPECT_EQ(1, k);
    EXPECT_EQ(0, inside);
    // 0.49 of a voxel rounds down, 0.51 up.
    io.NiftiCoordxyzToIjk(&image, 2 * 4.49f - 5, 2 * 6.51f + 3, 4 * 7.0f - 5, i, j, k);
    EXPECT_EQ(4, i); EXPECT_EQ(7, j); EXPECT_EQ(7, k);
}

TEST(Coordinates, DegenerateTransformsGiveZeroAndStayDefined) {
    KVQ_NIFTI_IO io;
    nifti_image image = Grid();
    image.sform_code = 1;  // an all-zero sform
    int i = 7, j = 7, k = 7;
    EXPECT_EQ(0, io.NiftiOff(&image, i, j, k));
    EXPECT_EQ(0, i); EXPECT_EQ(0, j); EXPECT_EQ(0, k);

    // Far-away or non-finite coordinates give an index outside every grid, not undefined behaviour.
    image = Grid();
    EXPECT_EQ(0, io.NiftiCoordxyzToIjk(&image, 1e30f, 4.0f, 8.0f, i, j, k));
    EXPECT_EQ(INT_MIN, i);
    EXPECT_EQ(1, j);
    EXPECT_EQ(2, k);
    EXPECT_EQ(0, io.NiftiCoordxyzToIjk(&image, std::numeric_limits<float>::quiet_NaN(), 4.0f, 8.0f, i, j, k));
    EXPECT_EQ(INT_MIN, i);
    EXPECT_EQ(0, io.NiftiOff(nullptr, i, j, k));
}
