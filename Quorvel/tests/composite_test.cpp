// One whole-brain composite of the real single-subject template (Debian's mricron-data ch2bet,
// 181 x 217 x 181, 1 mm MNI) with two region balls and a tube between them, written to PNG.
#include "composite_scene.h"
#include "test_support.h"

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/data_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "missing_test_data.h"

namespace {

const char* kTemplatePath = "/usr/share/mricron/templates/ch2bet.nii.gz";

}  // namespace

TEST(Composite, TemplateWithTwoRegionBallsAndATube) {
    if (!std::filesystem::exists(kTemplatePath)) SKIP_FOR_MISSING_DATA("mricron-data is not installed");
    QZ_3DReconstruct object;
    nifti_image* templ = object.pNiftiIO->nifti_image_read(kTemplatePath);
    ASSERT_NE(templ, nullptr);
    ASSERT_EQ(templ->nbyper, 1);
    ASSERT_EQ(templ->nx, 181);
    ASSERT_EQ(templ->ny, 217);
    ASSERT_EQ(templ->nz, 181);
    const auto* voxels = static_cast<const uint8_t*>(templ->data);
    const int64_t count = NiftiDataBytes(templ);

    // The opacity volume from the data root when it has been prepared, else derived alike.
    std::filesystem::path raw = DataRootPath("D:\\ZQV\\RenderTemplate\\GWCMask.dat");
    const TempFolder scratch("composite");
    if (!std::filesystem::exists(raw)) {
        raw = scratch.Path() / "opacity.dat";
        const std::vector<uint8_t> opacity = OpacityFromTemplate(voxels, count);
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(opacity.data()), static_cast<std::streamsize>(opacity.size()));
    }
    ASSERT_NE(object.LoadRawVolume(raw.string(), count), nullptr);
    FillSceneRegionColors(object);

    CompositeScene scene;
    scene.templ = voxels;
    scene.nx = 181, scene.ny = 217, scene.nz = 181;
    const IntPoint3 left{55, 120, 100}, right{125, 95, 110};
    scene.balls = {{3, left, 12}, {7, right, 12}};
    scene.tubes = {{left, right, 3}};
    RenderVolumes work(181, 217, 181);
    const int width = 617, height = 317;  // a view of side M = 217 with its legend strip

    RenderTemplateOnly(object, scene, width, height);
    std::vector<RGBACOLOR> templateOnly(object.pTemplateLayer, object.pTemplateLayer + width * height);
    RenderComposite(object, work, scene, width, height);
    ASSERT_EQ(object.BuildDIB(object.pImage, width, height), 1);
    std::filesystem::create_directories(QUORVEL_TEST_PICTURES);
    const std::string png = std::filesystem::path(QUORVEL_TEST_PICTURES) / "composite.png";
    ASSERT_TRUE(WriteStoredBitmapPng(object, png));
    std::printf("composite written to %s\n", png.c_str());

    // On the tube's axis halfway between the balls (seen from above: pixel (90, 107)) the tube's
    // warm colour replaces the template.
    const int px = (left.x + right.x) / 2, py = (left.y + right.y) / 2;
    const RGBACOLOR& tube = object.pImage[py * width + px];
    const RGBACOLOR& brain = templateOnly[static_cast<size_t>(py * width + px)];
    EXPECT_GT(brain.r, 0.0f);  // the template shows there on its own
    EXPECT_GT(tube.r, tube.b + 0.1f) << tube.r << " " << tube.g << " " << tube.b;
    EXPECT_NE(tube.r, brain.r + 0.53f);
    const unsigned char* bgr = object.pDIBBits + static_cast<size_t>(py) * DibRowBytes(width) + 3 * px;
    EXPECT_GT(bgr[2], bgr[0]);  // red above blue in the bitmap too
    // Far from every glyph (in the strip right of the brain) the image stays black.
    EXPECT_EQ(object.pImage[150 * width + 400].r, 0.0f);
    // The balls' centres show their own inner colours, saturated.
    EXPECT_GE(object.pImage[left.y * width + left.x].a, 1.0f);
}
