// The NIfTI layer's slice bitmaps: sizes, orientation, grey window, clamping and bad input.

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/nifti_image.h"
#include "platform/Dib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// An in-memory image whose voxel (x, y, z) holds value(x, y, z).
template <class T, class Fn>
nifti_image MakeImage(std::vector<T>& storage, int nx, int ny, int nz, int datatype, Fn value) {
    nifti_image image;
    image.nx = nx;
    image.ny = ny;
    image.nz = nz;
    image.nt = 1;
    image.nvox = nx * ny * nz;
    image.nbyper = sizeof(T);
    // The caller must pair this code with T by hand, since nothing here derives it: the tests use
    // 2 with uint8_t, 4 with int16_t and 16 with float.
    image.datatype = datatype;
    storage.resize(static_cast<size_t>(image.nvox));
    // x runs fastest, then y, then z: in a 7 x 5 x 3 grid voxel (3, 2, 1) lands at 3 + 14 + 35 =
    // 52.
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) storage[x + y * nx + z * nx * ny] = value(x, y, z);
    // Taken after the resize, which may move the buffer. The image only borrows it, so the vector
    // must stay alive and unresized while the image is read.
    image.data = storage.data();
    return image;
}

// Reads the pixel's first byte, blue, which stands for the grey level. Row 0 is the first in
// memory, and the stride includes padding: at width 11, column 2 of row 1 is byte 36 + 6 = 42.
int Grey(const unsigned char* bits, int width, int column, int row) {
    return bits[static_cast<size_t>(row) * DibRowBytes(width) + 3 * column];
}

}  // namespace

TEST(SliceLibrary, PlanesHaveTheirSizesAndRowsRunUpwards) {
    // Values 0..1000 by position so every grey is distinct enough: window 1000 wide centred at 500
    // maps value v of a 0..1000 range to floor(v * 0.255).
    std::vector<int16_t> voxels;
    // The last voxel would hold 642; the extra 358 lifts it to 1000, so the range is exactly
    // 0..1000 and window units equal voxel values. None of the voxels checked below is that
    // corner.
    nifti_image image = MakeImage(voxels, 7, 5, 3, 4, [](int x, int y, int z) {
        return static_cast<int16_t>(x * 100 + y * 10 + z + (x == 6 && y == 4 && z == 2 ? 1000 - 642 : 0));
    });
    KVQ_NIFTI_IO io;
    unsigned char* bits = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(io.ObtainAxial24BitsBmp(&image, 1, 1000, 500, &bits, w, h), 1);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    // 321 * 0.255 = 81.855 must give 81, so this also tells truncation from rounding.
    EXPECT_EQ(Grey(bits, w, 3, 2), static_cast<int>((321 - 0) * 0.255));  // voxel (3, 2, 1)
    ASSERT_EQ(io.ObtainCoronal24BitsBmp(&image, 4, 1000, 500, &bits, w, h), 1);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(Grey(bits, w, 5, 2), static_cast<int>(542 * 0.255));  // voxel (5, 4, 2): row = z
    ASSERT_EQ(io.ObtainSagittal24BitsBmp(&image, 2, 1000, 500, &bits, w, h), 1);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(Grey(bits, w, 3, 1), static_cast<int>(231 * 0.255));  // voxel (2, 3, 1): column = y
}

TEST(SliceLibrary, WindowIsInThousandthsOfTheValueRange) {
    // Float values 10..20: per mille p of the range is 10 + p / 100.
    std::vector<float> voxels;
    nifti_image image = MakeImage(voxels, 11, 1, 1, 16, [](int x, int, int) { return 10.0f + x; });
    KVQ_NIFTI_IO io;
    unsigned char* bits = nullptr;
    int w = 0, h = 0;
    // Width 400, centre 500: lo = 300 (13.0), hi = 700 (17.0).
    ASSERT_EQ(io.ObtainAxial24BitsBmp(&image, 0, 400, 500, &bits, w, h), 1);
    // Voxel x sits at per mille 100 * x. For x = 4, (400 - 300) / 400 * 255 = 63.75, cut to 63; x
    // = 3 and x = 7 lie on the window's ends and give 0 and 255.
    const int expected[11] = {0, 0, 0, 0, 63, 127, 191, 255, 255, 255, 255};
    for (int x = 0; x < 11; ++x) EXPECT_EQ(Grey(bits, w, x, 0), expected[x]) << x;
    // 11 pixels take 33 bytes, rounded up to a multiple of 4, so bytes 33 to 35 of each row are
    // padding.
    EXPECT_EQ(DibRowBytes(11), 36);
    EXPECT_EQ(bits[33], 0);  // padding stays zero
}

TEST(SliceLibrary, WindowOfZeroOrNegativeWidthDoesNotDivideByZero) {
    std::vector<uint8_t> voxels;
    nifti_image image = MakeImage(voxels, 11, 1, 1, 2, [](int x, int, int) { return static_cast<uint8_t>(x * 10); });
    KVQ_NIFTI_IO io;
    unsigned char* bits = nullptr;
    int w = 0, h = 0;
    // Both widths must act as a hard threshold at the centre. Voxel 5 holds 50, exactly 500 per
    // mille of 0..100, and stays black; voxel 6 is the first white one.
    for (int width : {0, -300}) {
        ASSERT_EQ(io.ObtainAxial24BitsBmp(&image, 0, width, 500, &bits, w, h), 1);
        for (int x = 0; x < 11; ++x) EXPECT_EQ(Grey(bits, w, x, 0), x > 5 ? 255 : 0) << width << " " << x;
    }
}

TEST(SliceLibrary, OutOfRangeSlicesAreClampedAndBadImagesGiveNothing) {
    std::vector<uint8_t> voxels;
    nifti_image image = MakeImage(voxels, 4, 4, 4, 2, [](int, int, int z) { return static_cast<uint8_t>(z * 50); });
    KVQ_NIFTI_IO io;
    unsigned char* bits = nullptr;
    int w = 0, h = 0;
    io.ObtainAxial24BitsBmp(&image, 99, 1000, 500, &bits, w, h);
    EXPECT_EQ(Grey(bits, w, 0, 0), 255);  // slice 3, the brightest
    io.ObtainAxial24BitsBmp(&image, -7, 1000, 500, &bits, w, h);
    EXPECT_EQ(Grey(bits, w, 0, 0), 0);  // slice 0
    // The pointer and width still describe the previous picture here, so the next checks show that
    // a failed call clears them.
    EXPECT_EQ(io.ObtainAxial24BitsBmp(nullptr, 0, 1000, 500, &bits, w, h), 0);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(w, 0);
    image.data = nullptr;
    EXPECT_EQ(io.ObtainCoronal24BitsBmp(&image, 0, 1000, 500, &bits, w, h), 0);
    // With the data back in place, the voxel count is the only mismatch left: 10 against 4 * 4 * 4
    // = 64.
    image.data = voxels.data();
    image.nvox = 10;  // fewer voxels than the grid claims
    EXPECT_EQ(io.ObtainSagittal24BitsBmp(&image, 0, 1000, 500, &bits, w, h), 0);
}

TEST(SliceLibrary, EachPlaneKeepsItsOwnBuffer) {
    std::vector<uint8_t> voxels;
    nifti_image image = MakeImage(voxels, 4, 4, 4, 2, [](int x, int, int) { return static_cast<uint8_t>(x); });
    KVQ_NIFTI_IO io;
    unsigned char *axial = nullptr, *coronal = nullptr, *sagittal = nullptr;
    int w = 0, h = 0;
    io.ObtainAxial24BitsBmp(&image, 0, 1000, 500, &axial, w, h);
    io.ObtainCoronal24BitsBmp(&image, 0, 1000, 500, &coronal, w, h);
    io.ObtainSagittal24BitsBmp(&image, 0, 1000, 500, &sagittal, w, h);
    EXPECT_NE(axial, coronal);
    EXPECT_NE(coronal, sagittal);
    // Column 3 holds the maximum, hence 255. Sagittal slice 0 has x = 0 throughout, so had it
    // overwritten this buffer the pixel would read 0.
    EXPECT_EQ(Grey(axial, 4, 3, 0), 255);  // still the axial picture after the other two calls
}

TEST(SliceLibrary, Rgb24KeepsItsColours) {
    // Built by hand because MakeImage sets nbyper from a single element, while here a voxel spans
    // three uint8_t elements: nvox is 2 but the storage is 6 bytes.
    std::vector<uint8_t> voxels(2 * 1 * 1 * 3);
    nifti_image image;
    image.nx = 2;
    image.ny = image.nz = image.nt = 1;
    image.nvox = 2;
    image.nbyper = 3;
    image.datatype = 128;
    const uint8_t rgb[6] = {10, 20, 30, 40, 50, 60};
    std::copy(rgb, rgb + 6, voxels.begin());
    image.data = voxels.data();
    KVQ_NIFTI_IO io;
    unsigned char* bits = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(io.ObtainAxial24BitsBmp(&image, 0, 1000, 500, &bits, w, h), 1);
    // The colours come through unscaled by the window, with only the byte order reversed.
    EXPECT_EQ(bits[0], 30);  // blue first
    EXPECT_EQ(bits[1], 20);
    EXPECT_EQ(bits[2], 10);
    EXPECT_EQ(bits[3], 60);
    image.data = nullptr;
}
