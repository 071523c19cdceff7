#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "owned_image.h"
#include "region_centres.h"

namespace {

// A one-slice 8-bit label volume drawn row by row (y = 0 first), '.' for 0, digits for labels.
OwnedImage Labels(const std::vector<std::string>& rows) {
    OwnedImage image(new nifti_image());
    image->nx = static_cast<int32_t>(rows[0].size());
    image->ny = static_cast<int32_t>(rows.size());
    image->nz = 1;
    image->nvox = image->nx * image->ny;
    image->datatype = DT_UINT8_CODE;
    image->nbyper = 1;
    auto* voxels = static_cast<uint8_t*>(std::calloc(image->nvox, 1));
    for (int y = 0; y < image->ny; ++y)
        for (int x = 0; x < image->nx; ++x)
            voxels[x + image->nx * y] = rows[y][x] == '.' ? 0 : static_cast<uint8_t>(rows[y][x] - '0');
    image->data = voxels;
    return image;
}

}  // namespace

TEST(RegionCentres, ACurvedRegionGetsItsVoxelNearestTheCentroid) {
    // Region 1 is a "C" of 13 voxels; its centroid (20/13, 2) = (1.54, 2) lies in the empty middle.
    // The nearest region voxel is (0, 2): squared distance 2.37, against 3.37 for (0, 1) and (0, 3)
    // and 4.21 for (2, 0) and (2, 4). Region 2 is the single voxel (4, 2); region 3 has no voxel;
    // label 9 lies above the count and is no region.
    OwnedImage labels = Labels({"11111",
                                "1....",
                                "1...2",
                                "1....",
                                "11119"});
    std::vector<bool> found;
    auto centres = RegionCentreVoxels(*labels, 3, found);
    ASSERT_EQ(centres.size(), 4u);
    EXPECT_EQ(found, (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(centres[1].x, 0);
    EXPECT_EQ(centres[1].y, 2);
    EXPECT_EQ(centres[2].x, 4);
    EXPECT_EQ(centres[2].y, 2);
    EXPECT_EQ(centres[3].x, 0);
    EXPECT_EQ(centres[3].y, 0);
}

TEST(RegionCentres, EquallyNearVoxelsGoToTheFirstInScanOrder) {
    // Two voxels of region 1 at (0, 0) and (2, 0): centroid (1, 0), both at distance 1.
    OwnedImage labels = Labels({"1.1"});
    std::vector<bool> found;
    auto centres = RegionCentreVoxels(*labels, 1, found);
    EXPECT_EQ(centres[1].x, 0);
}
