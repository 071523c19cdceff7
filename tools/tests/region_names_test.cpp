// The shared region table against the atlas files it numbers: the AAL label table shipped beside
// the AAL atlas, and the area numbers present in the Brodmann atlas.

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/region_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string kTemplates = "/usr/share/mricron/templates/";

}  // namespace

TEST(RegionNames, AALNamesAreTheAtlasLabelTableInItsOrder) {
    // Lines "index name code": the table lists the 116 regions in the order the system numbers them.
    std::ifstream table(kTemplates + "aal.nii.txt");
    ASSERT_TRUE(table) << "mricron-data is not installed";
    std::vector<std::string> names;
    int index = 0, code = 0;
    std::string name;
    while (table >> index >> name >> code) names.push_back(name);
    ASSERT_EQ(names.size(), static_cast<size_t>(kAALRegionCount));
    for (int region = 1; region <= kAALRegionCount; ++region)
        EXPECT_EQ(AALRegionName(region), names[region - 1]) << "region " << region;

    // A few entries as the program shows them.
    EXPECT_EQ(AALStructureName(1), "Precentral");
    EXPECT_EQ(AALStructureName(6), "Frontal Sup Orb");
    EXPECT_EQ(AALStructureName(109), "Vermis 1 2");
    EXPECT_EQ(AALRegionName(116), "Vermis_10");
}

TEST(RegionNames, BrodmannOrderIsTheAreasSortedAsTextAndCoversTheAtlas) {
    KVQ_NIFTI_IO io;
    const nifti_image* atlas = io.nifti_image_read(kTemplates + "brodmann.nii.gz");
    ASSERT_NE(atlas, nullptr) << io.LastReadFailure();
    ASSERT_EQ(atlas->datatype, DT_UINT8_CODE);
    std::set<int> present;
    const auto* voxels = static_cast<const uint8_t*>(atlas->data);
    for (size_t v = 0; v < static_cast<size_t>(atlas->nvox); ++v)
        if (voxels[v] != 0) present.insert(voxels[v]);

    // The numbering and the atlas differ in a known way: areas 13, 31 and 33 are numbered but label
    // no voxel of this atlas (their regions stay empty), and the atlas's areas 26 and 48 are not
    // numbered (their voxels become 0). Every other area is in both.
    std::set<int> numberedOnly, atlasOnly = present;
    std::vector<std::string> texts;
    for (const BrodmannArea& area : BrodmannAreaOrder()) {
        if (atlasOnly.erase(area.area) == 0) numberedOnly.insert(area.area);
        texts.push_back(std::to_string(area.area));
    }
    EXPECT_EQ(numberedOnly, (std::set<int>{13, 31, 33}));
    EXPECT_EQ(atlasOnly, (std::set<int>{26, 48}));
    // The order is the areas' decimal text sorted, each area once.
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), texts.size());

    // Regions 2k - 1 and 2k are the left and right halves of area k of the order.
    EXPECT_EQ(BrodmannAreaOfRegion(1), 1);
    EXPECT_EQ(BrodmannAreaOfRegion(12), 18);
    EXPECT_EQ(BrodmannAreaOfRegion(16), 2);
    EXPECT_EQ(BrodmannAreaOfRegion(84), 9);
    EXPECT_EQ(BrodmannAreaOfRegion(85), 0);
    EXPECT_EQ(BrodmannRegionName(3), "Anterior Prefrontal Cortex (L)");
    EXPECT_EQ(BrodmannRegionName(58), "Primary Motor Cortex (R)");
    EXPECT_EQ(BrodmannOrderOfArea(4), 29);
    EXPECT_EQ(BrodmannOrderOfArea(26), 0);
}
