// Every voxel type the reader accepts gives a slice: RGBA32 in its colours (alpha not shown), complex
// types by magnitude, float128 by value; a record whose voxel size disagrees with its type gives none.

#include "parvane/KVQ_NIFTI_IO.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A 3 x 1 x 1 record over `storage`.
template <class T>
nifti_image Row(std::vector<T>& storage, int datatype) {
    nifti_image image;
    image.nx = static_cast<int>(storage.size());
    image.ny = image.nz = image.nt = 1;
    image.nvox = image.nx;
    image.nbyper = sizeof(T);
    image.datatype = datatype;
    image.data = storage.data();
    return image;
}

// The blue-green-red bytes of the axial slice (its only row), three per voxel.
std::vector<int> AxialRow(KVQ_NIFTI_IO& io, const nifti_image& image) {
    unsigned char* bits = nullptr;
    int w = 0, h = 0;
    if (io.ObtainAxial24BitsBmp(&image, 0, 1000, 500, &bits, w, h) != 1) return {};
    EXPECT_EQ(1, h);
    return std::vector<int>(bits, bits + 3 * w);
}

template <class T>
struct Complex {
    T re, im;
};

}  // namespace

TEST(SliceTypes, Rgba32KeepsItsColoursAndIgnoresAlpha) {
    struct Rgba { uint8_t r, g, b, a; };
    std::vector<Rgba> voxels = {{10, 20, 30, 255}, {40, 50, 60, 0}, {200, 0, 7, 128}};
    KVQ_NIFTI_IO io;
    EXPECT_EQ((std::vector<int>{30, 20, 10, 60, 50, 40, 7, 0, 200}), AxialRow(io, Row(voxels, 2304)));
}

// Magnitudes 0, 5 and 10 (3+4i, 6-8i): the window 1000 wide centred at 500 over the range 0..10 gives
// 0, floor(500 * 255 / 1000) = 127 and 255; float128 values 0, 5, 10 give the same.
TEST(SliceTypes, ComplexShowsItsMagnitudeAndFloat128ItsValue) {
    const std::vector<int> expected = {0, 0, 0, 127, 127, 127, 255, 255, 255};
    KVQ_NIFTI_IO io;
    std::vector<Complex<float>> c64 = {{0, 0}, {3, 4}, {6, -8}};
    EXPECT_EQ(expected, AxialRow(io, Row(c64, 32)));
    std::vector<Complex<double>> c128 = {{0, 0}, {-3, 4}, {6, 8}};
    EXPECT_EQ(expected, AxialRow(io, Row(c128, 1792)));
    std::vector<Complex<long double>> c256 = {{0, 0}, {3, -4}, {-6, -8}};
    EXPECT_EQ(expected, AxialRow(io, Row(c256, 2048)));
    std::vector<long double> f128 = {0, 5, 10};
    EXPECT_EQ(expected, AxialRow(io, Row(f128, 1536)));
}

TEST(SliceTypes, VoxelSizeThatDisagreesWithTheTypeGivesNoSlice) {
    std::vector<uint8_t> voxels(9, 1);
    nifti_image image = Row(voxels, 2304);  // RGBA32 needs 4 bytes per voxel
    image.nvox = 3;
    image.nx = 3;
    image.nbyper = 3;
    KVQ_NIFTI_IO io;
    unsigned char* bits = reinterpret_cast<unsigned char*>(&image);
    int w = -1, h = -1;
    EXPECT_EQ(0, io.ObtainAxial24BitsBmp(&image, 0, 1000, 500, &bits, w, h));
    EXPECT_EQ(nullptr, bits);
    EXPECT_EQ(0, w);
    EXPECT_EQ(0, h);
}

// The window lies over values: int16 stored 0, 5, 10 with slope -2 and intercept 30 are the values 30, 20
// and 10, so the first voxel is the brightest: 255, floor(500 * 255 / 1000) = 127 and 0. With an
// intercept alone the picture is the stored numbers' (0, 127, 255).
TEST(SliceTypes, TheGreyWindowLiesOverTheValues) {
    KVQ_NIFTI_IO io;
    std::vector<int16_t> stored = {0, 5, 10};
    nifti_image image = Row(stored, 4);
    image.scl_slope = -2.0f;
    image.scl_inter = 30.0f;
    EXPECT_EQ((std::vector<int>{255, 255, 255, 127, 127, 127, 0, 0, 0}), AxialRow(io, image));
    image.scl_slope = 1.0f;
    image.scl_inter = 1000.0f;
    EXPECT_EQ((std::vector<int>{0, 0, 0, 127, 127, 127, 255, 255, 255}), AxialRow(io, image));
}
