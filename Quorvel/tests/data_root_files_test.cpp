// The render inputs read back the files the data-root tool writes: the opacity volume derived from
// the real single-subject template (Debian's mricron-data ch2bet) and the region colour table, put
// into a fresh data root by the tool's own writer and found under their fixed "D:\..." names.
#include "frame/qz_3dreconstruct.h"
#include "test_support.h"

#include "data_root_builder/data_root_writer.h"
#include "data_root_builder/opacity_volume.h"
#include "data_root_builder/region_colors.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/data_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include "missing_test_data.h"

namespace {

const char* kBrainTemplatePath = "/usr/share/mricron/templates/ch2bet.nii.gz";
const char* kOpacityName = "D:\\ZQV\\RenderTemplate\\GWCMask.dat";

void ExpectSameColour(const RGBACOLOR& loaded, const std::array<float, 4>& written) {
    EXPECT_EQ(loaded.r, written[0]);
    EXPECT_EQ(loaded.g, written[1]);
    EXPECT_EQ(loaded.b, written[2]);
    EXPECT_EQ(loaded.a, written[3]);
}

}  // namespace

TEST(DataRootFiles, LoadersReadWhatTheDataRootToolWrites) {
    if (!std::filesystem::exists(kBrainTemplatePath)) SKIP_FOR_MISSING_DATA("mricron-data is not installed");
    const TempFolder scratch("data_root_files");
    const std::filesystem::path& root = scratch.Path();
    setenv("VELMORAN_DATA_ROOT", root.c_str(), 1);

    QZ_3DReconstruct object;
    nifti_image* templ = object.pNiftiIO->nifti_image_read(kBrainTemplatePath);
    ASSERT_NE(templ, nullptr);
    const std::vector<uint8_t> opacity = OpacityFromBrainTemplate(*templ);
    const std::vector<RegionColorRecord> colours = MakeRegionColors();
    const std::vector<uint8_t> colourBytes = RegionColorBytes(colours);
    {
        std::ostringstream log;
        DataRootWriter writer(false, log);
        writer.PutBytes(DataRootPath(kOpacityName), opacity.data(), opacity.size());
        writer.PutBytes(DataRootPath(kBrainRegionColorsPath), colourBytes.data(), colourBytes.size());
        ASSERT_EQ(writer.Failed(), 0) << log.str();
    }

    // One opacity per template voxel, byte / 255: transparent outside the brain, and a voxel at
    // the centre of the brain (90, 108, 90) is the tool's byte there.
    const int64_t voxels = static_cast<int64_t>(templ->nx) * templ->ny * templ->nz;
    const float* volume = object.LoadRawVolume(kOpacityName, voxels);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(object.OpacityCount(), voxels);
    const int64_t centre = 90 + 181 * (108 + 217 * 90);
    EXPECT_EQ(volume[0], 0.0f);
    EXPECT_GT(volume[centre], 0.0f);
    for (int64_t i : {int64_t{0}, centre, voxels / 3, voxels - 1})
        EXPECT_EQ(volume[i], static_cast<float>(opacity[static_cast<size_t>(i)] / 255.0)) << i;

    // Record k of the table is region k's outer, inner and edge colour, in the file's order.
    ASSERT_EQ(object.LoadBrainRegionColors(), 0);
    for (int k = 0; k < kRegionColorCount; ++k) {
        SCOPED_TRACE(k);
        ExpectSameColour(object.pRegionColors[k].fOuterColor, colours[static_cast<size_t>(k)].outer);
        ExpectSameColour(object.pRegionColors[k].fInnColor, colours[static_cast<size_t>(k)].inner);
        ExpectSameColour(object.pRegionColors[k].fEdgeColor, colours[static_cast<size_t>(k)].edge);
    }
}
