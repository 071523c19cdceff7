// The viewer's display settings on the real brain templates: how much of the brain the grey window
// leaves saturated (black or white) at the two starting pairs and after one full-height drag, and
// that one drag across the pane moves the window over the whole useful range.

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/nifti_image.h"
#include "platform/Dib.h"
#include "document/DisplayWindow.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include "missing_test_data.h"

namespace {

double VoxelValue(const nifti_image* image, int64_t n) {
    switch (image->datatype) {
    case 2: return static_cast<const uint8_t*>(image->data)[n];
    case 4: return static_cast<const int16_t*>(image->data)[n];
    case 16: return static_cast<const float*>(image->data)[n];
    default: ADD_FAILURE() << "datatype " << image->datatype; return 0.0;
    }
}

struct Saturation {
    double black = 0.0;
    double white = 0.0;
    double Both() const { return black + white; }
};

// Fraction of the non-zero voxels of the whole first volume shown black or white, read from the
// library's own axial slice bitmaps.
Saturation BrainSaturation(KVQ_NIFTI_IO& io, const nifti_image* image, const ImageGreyLevels& levels, int first,
                           int second) {
    const LibraryWindow window = LibraryWindowFor(levels, first, second);
    long brain = 0, black = 0, white = 0;
    for (int z = 0; z < image->nz; ++z) {
        unsigned char* bits = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(io.ObtainAxial24BitsBmp(image, z, window.width, window.centre, &bits, w, h), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int64_t n = x + static_cast<int64_t>(y) * image->nx + static_cast<int64_t>(z) * image->nx * image->ny;
                if (VoxelValue(image, n) == 0.0) continue;
                ++brain;
                const unsigned char g = bits[static_cast<size_t>(y) * DibRowBytes(w) + 3 * x];
                if (g == 0) ++black;
                if (g == 255) ++white;
            }
    }
    return Saturation{static_cast<double>(black) / brain, static_cast<double>(white) / brain};
}

}  // namespace

// The same voxels as 32-bit floats, as a processed copy of a template would hold them.
struct FloatCopy {
    std::vector<float> values;
    nifti_image image;
};
void MakeFloatCopy(const nifti_image& source, FloatCopy& copy) {
    const int64_t voxels = static_cast<int64_t>(source.nx) * source.ny * source.nz;
    copy.values.resize(static_cast<size_t>(voxels));
    for (int64_t n = 0; n < voxels; ++n) copy.values[static_cast<size_t>(n)] = static_cast<float>(VoxelValue(&source, n));
    copy.image.nx = source.nx;
    copy.image.ny = source.ny;
    copy.image.nz = source.nz;
    copy.image.nt = 1;
    copy.image.nvox = voxels;
    copy.image.datatype = DT_FLOAT32_CODE;
    copy.image.nbyper = 4;
    copy.image.data = copy.values.data();
}

TEST(DisplayWindow, StartingPairsAndOneDragLeaveMostOfTheBrainInGrey) {
    // A full-height drag over a 600-pixel client area is 37 steps of 16 pixels.
    const int kFullHeightSteps = 600 / 16;
    const struct {
        const char* path;
        bool asFloat;
    } images[] = {
        {"/usr/share/mricron/templates/ch2bet.nii.gz", false},  // uint8 T1 template
        {"/usr/share/mricron/templates/ch2bet.nii.gz", true},   // the same as float32
        {"/usr/share/mricron/templates/aal.nii.gz", false},     // uint8 label atlas
        {"/usr/lib/python3/dist-packages/nibabel/tests/data/example4d.nii.gz", false},  // int16 4D EPI
    };
    for (const auto& entry : images) {
        const std::string path = entry.path;
        if (!std::filesystem::exists(path)) SKIP_FOR_MISSING_DATA(path + " is not installed");
        const std::string name = std::filesystem::path(path).filename().string() + (entry.asFloat ? " (float32)" : "");
        KVQ_NIFTI_IO io;
        nifti_image* read = io.nifti_image_read(path, 1);
        ASSERT_NE(read, nullptr) << path;
        FloatCopy copy;
        if (entry.asFloat) MakeFloatCopy(*read, copy);
        const nifti_image* image = entry.asFloat ? &copy.image : read;
        const ImageGreyLevels levels = GreyLevelsOf(image);
        ASSERT_TRUE(levels.valid) << path;
        const struct {
            int first, second;
            const char* what;
        } settings[] = {{750, 500, "File Open"},
                        {300, 500, "first pick"},
                        {300 - kFullHeightSteps, 500, "full-height drag up"},
                        {300 + kFullHeightSteps, 500, "full-height drag down"}};
        for (const auto& s : settings) {
            const Saturation sat = BrainSaturation(io, image, levels, s.first, s.second);
            std::printf("%s %s (%d, %d): black %.3f white %.3f\n", name.c_str(), s.what, s.first, s.second,
                        sat.black, sat.white);
            EXPECT_LT(sat.Both(), 0.5) << name << " " << s.what;
        }
        // A sideways drag of 16 steps (256 pixels, less than a pane's height) puts the window's
        // centre past either end of the useful range: the brain goes mostly white, then mostly black.
        const Saturation left = BrainSaturation(io, image, levels, 300, 500 - 16);
        const Saturation right = BrainSaturation(io, image, levels, 300, 500 + 16);
        std::printf("%s sideways drag (300, 484): white %.3f; (300, 516): black %.3f\n", name.c_str(), left.white,
                    right.black);
        EXPECT_GT(left.white, 0.5) << name;
        EXPECT_GT(right.black, 0.5) << name;
        io.ReleaseImage(read);
    }
}

TEST(DisplayWindow, ImagesWithoutGreyLevelsKeepTheSettings) {
    nifti_image empty;
    const ImageGreyLevels levels = GreyLevelsOf(&empty);
    EXPECT_FALSE(levels.valid);
    const LibraryWindow window = LibraryWindowFor(levels, 300, 500);
    EXPECT_EQ(window.width, 300);
    EXPECT_EQ(window.centre, 500);
}

// Stored 0, 0, 5, 10 with intercept -5 are the values -5, -5, 0, 5: the levels are those of the values
// (the non-zero ones -5, -5, 5 have no useful spread, so the whole range -5 .. 5 with its middle 0).
TEST(DisplayWindow, GreyLevelsAreThoseOfTheValues) {
    std::vector<int16_t> stored = {0, 0, 5, 10};
    nifti_image image;
    image.nx = 4;
    image.ny = image.nz = image.nt = 1;
    image.nvox = 4;
    image.datatype = DT_INT16_CODE;
    image.nbyper = 2;
    image.scl_slope = 1.0f;
    image.scl_inter = -5.0f;
    image.data = stored.data();
    const ImageGreyLevels levels = GreyLevelsOf(&image);
    ASSERT_TRUE(levels.valid);
    EXPECT_EQ(-5.0, levels.sampleMin);
    EXPECT_EQ(5.0, levels.sampleMax);
    EXPECT_EQ(-5.0, levels.low);
    EXPECT_EQ(0.0, levels.median);
    EXPECT_EQ(5.0, levels.high);
}

TEST(DisplayWindow, GreyLevelsAreThePercentilesNumpyFindsInTheSameSample) {
    // The levels read every n-th voxel of the first volume (n = ceil(voxels / 65536)), in file order.
    for (const char* path : {"/usr/share/mricron/templates/ch2bet.nii.gz",
                             "/usr/lib/python3/dist-packages/nibabel/tests/data/example4d.nii.gz"}) {
        if (!std::filesystem::exists(path)) SKIP_FOR_MISSING_DATA(std::string(path) + " is not installed");
        const std::string reference = RunPython(
            "import nibabel, numpy; a = numpy.asanyarray(nibabel.load(\"" + std::string(path) +
            "\").dataobj); a = a[..., 0] if a.ndim > 3 else a; v = a.ravel(order=\"F\").astype(float); "
            "s = v[::-(-v.size // 65536)]; nz = s[s != 0]; "
            "print(s.min(), s.max(), *numpy.percentile(nz, [1, 50, 99], method=\"lower\"))");
        std::istringstream in(reference);
        double lo = 0, hi = 0, p1 = 0, p50 = 0, p99 = 0;
        ASSERT_TRUE(in >> lo >> hi >> p1 >> p50 >> p99) << reference;
        KVQ_NIFTI_IO io;
        nifti_image* image = io.nifti_image_read(path, 1);
        ASSERT_NE(image, nullptr) << path;
        const ImageGreyLevels levels = GreyLevelsOf(image);
        io.ReleaseImage(image);
        ASSERT_TRUE(levels.valid);
        EXPECT_EQ(levels.sampleMin, lo) << path;
        EXPECT_EQ(levels.sampleMax, hi) << path;
        EXPECT_EQ(levels.low, p1) << path;
        EXPECT_EQ(levels.median, p50) << path;
        EXPECT_EQ(levels.high, p99) << path;
        // Starting settings in image values: (300, 500) is 0.75 of the useful range wide, centred on the median.
        const ValueWindow window = ValueWindowFor(levels, 300, 500);
        EXPECT_DOUBLE_EQ(window.width, 0.75 * (p99 - p1)) << path;
        EXPECT_DOUBLE_EQ(window.centre, p50) << path;
    }
}
