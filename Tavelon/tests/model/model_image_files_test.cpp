// The synthetic series and the fusion image on the data root's real atlases, written by the NIfTI
// layer and read back by nibabel (testdata/model/check_model_images.py): the series on the WBA.nii
// grid with a float32 brain template and a fixed clock against the numpy model of the same drives,
// the Brodmann values fused with the brain template against numpy's colours of the same rules. The
// files stay in <build>/Tavelon/tests/model/model-images for a person to open in the program.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "mni_grid.h"
#include "missing_test_data.h"
#include "model_data_root.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/file_names.h"

using namespace model_test;
namespace fs = std::filesystem;

namespace {

fs::path OutputFolder(const char* name) {
    const fs::path folder = fs::path(MODEL_IMAGES_FOLDER) / name;
    fs::create_directories(folder);
    return folder;
}

std::string StoredName(const char16_t* name, int length) { return Utf16ToUtf8(std::u16string(name, length)); }

TEST(SyntheticSeries, SeriesOnTheBrodmannGridWrittenAndReadBackByNibabelEqualsNumpyModel) {
    std::string why;
    if (UsePreparedDataRoot(why).empty()) SKIP_FOR_MISSING_DATA(why);
    const char* wba = R"(D:\ZQV\NormTemplate\WBA.nii)";
    ImagePtr labels = ReadDataRootImage(wba);
    ImagePtr brain = ReadDataRootImage(kRenderTemplate);
    ASSERT_NE(labels, nullptr);
    ASSERT_NE(brain, nullptr);

    // The float32 template: the brain template's nearest samples on the label image's 3 mm grid.
    OwnedImage grey = MakeGridImage(*brain, kMni3mm, DT_UINT8_CODE);
    ResampleNearest(*brain, *grey);
    OwnedImage templ = MakeGridImage(*brain, kMni3mm, DT_FLOAT32_CODE);
    ASSERT_EQ(templ->nx * templ->ny * templ->nz, labels->nx * labels->ny * labels->nz);
    for (int64_t v = 0; v < templ->nvox; ++v)
        static_cast<float*>(templ->data)[v] = static_cast<const uint8_t*>(grey->data)[v];
    const fs::path folder = OutputFolder("synthetic");
    const fs::path templatePath = folder / "ch2bet_3mm.nii";
    KVQ_NIFTI_IO io;
    templ->nifti_type = 1;
    io.ChangeFilePath(templ.get(), templatePath.string(), templatePath.string());
    ASSERT_EQ(io.nifti_image_write(templ.get()), 1);

    constexpr int kSubject = 7, kVolumes = 230;
    constexpr int64_t kClock = 1700000000;
    QZ_fMRIProcessing q;
    q.SyntheticClock = [] { return kClock; };
    nifti_image* series = q.SyntheticfMRIDataGeneration(templ.get(), labels.get(), kVolumes, kSubject);
    ASSERT_NE(series, nullptr);
    const fs::path seriesPath = folder / "W4D0007.nii";
    EXPECT_EQ(StoredName(series->fname, series->fname_len), seriesPath.string()) << "named beside the template";
    ASSERT_EQ(io.nifti_image_write(series), 1);

    auto facts = ReferenceScriptFacts("check_model_images.py",
                                      "series " + Quoted(seriesPath) + " " + Quoted(templatePath) + " " +
                                          Quoted(DataRootPath(wba)) + " " + std::to_string(kSubject) + " " +
                                          std::to_string(kClock) + " " + std::to_string(kVolumes));
    EXPECT_EQ(facts["exit_status"], "0");
    EXPECT_EQ(facts["series_shape"], "61x73x61x230");
    EXPECT_EQ(facts["series_dtype"], "float32");
    EXPECT_EQ(facts["template_dtype"], "float32");
    EXPECT_EQ(facts["series_affine_equal"], "1") << "the series lies on WBA.nii's grid";
    EXPECT_EQ(facts["series_outside_mismatch"], "0") << "voxels of no region hold the template in every volume";
    EXPECT_EQ(facts["series_within_1e-5"], "1") << "region voxels against the numpy model";
    EXPECT_EQ(facts["series_courses_distinct"], "6");
    for (const char* label : {"61", "64", "24", "83", "9", "12"})
        EXPECT_GT(std::stoi(facts["series_voxels_" + std::string(label)]), 0) << "Brodmann region " << label;
    std::printf("synthetic series written to %s\n", seriesPath.c_str());
}

// Region r's value: 0.8 k + 0.05 sign(k), k = (37 r) % 17 - 8: both signs, saturated, and zero.
float RegionValue(int r) {
    const int k = (37 * r) % 17 - 8;
    return static_cast<float>(k == 0 ? 0.0 : 0.8 * k + (k > 0 ? 0.05 : -0.05));
}

TEST(Fusion, BrodmannValuesOverTheBrainTemplateWrittenAndReadBackByNibabel) {
    std::string why;
    if (UsePreparedDataRoot(why).empty()) SKIP_FOR_MISSING_DATA(why);
    ImagePtr anatomy = ReadDataRootImage(kRenderTemplate);
    ImagePtr labels = ReadDataRootImage(kBrodmannLabels);
    ASSERT_NE(anatomy, nullptr);
    ASSERT_NE(labels, nullptr);
    constexpr int kStride = 86;
    // Rows for every byte label; only column stride - 2 is read, the rest holds decoys.
    std::vector<float> table(256 * kStride, 99.0f);
    for (int r = 1; r <= 255; ++r) table[r * kStride - 2] = RegionValue(r);

    QZ_fMRIProcessing q;
    nifti_image* fusion = q.NImFusion(table.data(), kStride, anatomy.get(), labels.get());
    ASSERT_NE(fusion, nullptr);
    EXPECT_EQ(StoredName(fusion->iname, fusion->iname_len),
              "RGB" + StoredName(anatomy->iname, anatomy->iname_len));
    // The record stays the object's: a copy is named into the output folder and written.
    nifti_image* copy = nullptr;
    FullCopyInto(copy, fusion);
    ImagePtr written(copy);
    const fs::path fusionPath = OutputFolder("fusion") / "RGBch2bet_brodmann.nii";
    KVQ_NIFTI_IO io;
    io.ChangeFilePath(written.get(), fusionPath.string(), fusionPath.string());
    ASSERT_EQ(io.nifti_image_write(written.get()), 1);

    auto facts = ReferenceScriptFacts("check_model_images.py",
                                      "fusion " + Quoted(fusionPath) + " " + Quoted(DataRootPath(kRenderTemplate)) +
                                          " " + Quoted(DataRootPath(kBrodmannLabels)));
    EXPECT_EQ(facts["exit_status"], "0");
    EXPECT_EQ(facts["fusion_shape"], "181x217x181");
    EXPECT_EQ(facts["fusion_rgb"], "1") << "nibabel reads an RGB24 image";
    EXPECT_EQ(facts["fusion_affine_equal"], "1");
    EXPECT_EQ(facts["fusion_mismatch"], "0") << "channels that differ from numpy's colours";
    EXPECT_EQ(facts["fusion_warm_voxels"], "1");
    EXPECT_EQ(facts["fusion_cool_voxels"], "1");
    EXPECT_EQ(facts["fusion_grey_labelled_voxels"], "1");
    std::printf("fusion image written to %s\n", fusionPath.c_str());
}

}  // namespace
