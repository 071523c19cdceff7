// The viewer's display settings on the real brain templates: how much of the brain the grey window
// leaves saturated (black or white) at the two starting pairs and after one full-height drag, and
// that one drag across the pane moves the window over the whole useful range.

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/nifti_image.h"
#include "viewer/Dib.h"
#include "viewer/DisplayWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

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
                const unsigned char g = bits[static_cast<size_t>(y) * DibRowStride(w) + 3 * x];
                if (g == 0) ++black;
                if (g == 255) ++white;
            }
    }
    return Saturation{static_cast<double>(black) / brain, static_cast<double>(white) / brain};
}

}  // namespace

TEST(DisplayWindow, StartingPairsAndOneDragLeaveMostOfTheBrainInGrey) {
    // A full-height drag over a 600-pixel client area is 37 steps of 16 pixels.
    const int kFullHeightSteps = 600 / 16;
    for (const char* name : {"ch2bet.nii.gz", "aal.nii.gz"}) {
        const std::string path = std::string("/usr/share/mricron/templates/") + name;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
        KVQ_NIFTI_IO io;
        nifti_image* image = io.nifti_image_read(path, 1);
        ASSERT_NE(image, nullptr) << path;
        const ImageGreyLevels levels = GreyLevelsOf(image);
        ASSERT_TRUE(levels.valid) << path;
        const struct {
            int first, second;
            const char* what;
        } settings[] = {{750, 500, "File Open"},
                        {300, 500, "first pick"},
                        {300 - kFullHeightSteps, 500, "drag up"},
                        {300 + kFullHeightSteps, 500, "drag down"}};
        for (const auto& s : settings) {
            const Saturation sat = BrainSaturation(io, image, levels, s.first, s.second);
            std::printf("%s %s (%d, %d): black %.3f white %.3f\n", name, s.what, s.first, s.second, sat.black,
                        sat.white);
            EXPECT_LT(sat.Both(), 0.5) << name << " " << s.what;
        }
        // Half a drag to either side puts the window's centre past either end of the useful range:
        // the brain goes mostly white, then mostly black.
        EXPECT_GT(BrainSaturation(io, image, levels, 300, 500 - 16).white, 0.5) << name;
        EXPECT_GT(BrainSaturation(io, image, levels, 300, 500 + 16).black, 0.5) << name;
        io.ReleaseImage(image);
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
