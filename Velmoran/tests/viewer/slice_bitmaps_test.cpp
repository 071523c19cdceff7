// The viewer's bitmaps: file layout, grey mapping, plain slot, thumbnails, composition and the
// region-value slice.

#include "test_support.h"
#include "document/SliceBitmaps.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Feeds CSliceBitmaps small synthetic images and compares the resulting pixels with values worked
// out by hand. CoordinateBitmap writes a pixel's own position into its colour, so a shifted,
// flipped or cropped copy shows up in the value that PixelAt reads back as a Bgr. RegionFixture
// plays the same part for the region-value slice, with a grey volume and a label volume on one
// grid. Tests that paint through QPainter call EnsureQtApplication first; the region-value tests
// read the raw bitmap memory or the label table.
struct Bgr {
    int b, g, r;
    bool operator==(const Bgr&) const = default;
};

// Pixel (x, y-from-top) of a bottom-up bitmap.
Bgr PixelAt(const unsigned char* bits, int width, int height, int x, int yFromTop) {
    // The row offset uses the padded row length, not 3 * width: a 5-pixel row holds 15 bytes of
    // colour but takes 16. Row 0 from the top is the last row in memory. Both coordinates must lie
    // inside the bitmap.
    const unsigned char* p = bits + static_cast<size_t>(height - 1 - yFromTop) * DibRowBytes(width) + 3 * x;
    return Bgr{p[0], p[1], p[2]};
}

// A bottom-up bitmap whose pixel (column c, row r from the bottom) is (c, r, tag).
std::vector<unsigned char> CoordinateBitmap(int w, int h, int tag) {
    // The zero fill also covers the padding bytes at the row ends. A coordinate takes one byte, so
    // it stays unique only for sizes up to 256.
    std::vector<unsigned char> bits(static_cast<size_t>(DibRowBytes(w)) * h, 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            unsigned char* p = &bits[static_cast<size_t>(r) * DibRowBytes(w) + 3 * c];
            p[0] = static_cast<unsigned char>(c);
            p[1] = static_cast<unsigned char>(r);
            p[2] = static_cast<unsigned char>(tag);
        }
    return bits;
}

}  // namespace

TEST(SliceBitmaps, AxialPaneSavedAsBmpThatAnotherReaderOpens) {
    EnsureQtApplication();
    const int w = 181, h = 217;
    const std::vector<unsigned char> bits = CoordinateBitmap(w, h, 7);
    CSliceBitmaps bitmaps;
    bitmaps.SetAxialBitmap(bits.data(), w, h);
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    const QString path = dir.filePath("ax.bmp");
    ASSERT_EQ(bitmaps.SaveBitmapFile(path, prompts), 1);
    // 181 pixels take 543 bytes, rounded up to a multiple of four. A writer or reader that left
    // out the padding byte would skew the picture.
    EXPECT_EQ(DibRowBytes(w), 544);
    // 54 bytes of headers (14 + 40) plus 217 rows of 544 bytes, which is 118048.
    EXPECT_EQ(QFileInfo(path).size(), 118102);
    QImage read(path, "BMP");  // Qt's own BMP reader
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.size(), QSize(181, 217));
    // Bottom-up storage: the bitmap's row r from the bottom is the file picture's row h - 1 - r.
    EXPECT_EQ(read.pixel(5, h - 1 - 9), qRgb(7, 9, 5));
    // The top right corner is the last pixel of the last stored row, 216. The tag comes back as
    // red because the three bytes are stored blue, green, red.
    EXPECT_EQ(read.pixel(180, 0), qRgb(7, 216 & 0xFF, 180));
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST(SliceBitmaps, SaveIntoMissingFolderShowsTheMessageAndWritesNothing) {
    const std::vector<unsigned char> bits = CoordinateBitmap(4, 4, 0);
    CSliceBitmaps bitmaps;
    bitmaps.SetAxialBitmap(bits.data(), 4, 4);
    ScriptedPrompts prompts;
    QTemporaryDir dir;
    // The temporary folder exists but the subfolders do not, so creating the file fails. The
    // result is 0 and the message holds the full path and the system's reason.
    EXPECT_EQ(bitmaps.SaveBitmapFile(dir.filePath("no/such/folder/ax.bmp"), prompts), 0);
    EXPECT_EQ(prompts.messages,
              QStringList{"Creating file written failed: " + dir.filePath("no/such/folder/ax.bmp") + ": No such file or directory"});
}

TEST(SliceBitmaps, WindowedGreyMapping) {
    // Window width 100, centre 50: lo 0, hi 100, grey floor((v - 0) * 2.55) inside.
    const int values[] = {-5, 0, 25, 50, 99, 100, 300};
    // Fractions are cut off, not rounded: 25 gives 63.75 and so 63, 99 gives 252.45 and so 252.
    // Values below lo stay at 0 and values above hi at 255.
    const int expected[] = {0, 0, 63, 127, 252, 255, 255};
    CSliceBitmaps bitmaps;
    unsigned char* out = nullptr;
    ASSERT_EQ(bitmaps.SetWindowedGreyBitmap(values, 7, 1, 100, 50, &out), 1);
    // There is a single row, so 3 * n reaches each pixel without any padding in between. All three
    // channels must agree for the pixel to be grey.
    for (int n = 0; n < 7; ++n) {
        EXPECT_EQ(out[3 * n], expected[n]) << values[n];
        EXPECT_EQ(out[3 * n + 1], expected[n]);
        EXPECT_EQ(out[3 * n + 2], expected[n]);
    }
}

// A width of zero or less leaves no ramp, so the mapping becomes a step: values from the centre
// upwards are 255, the rest 0. The centre itself, 50, falls on the white side and 49 on the black
// side.
TEST(SliceBitmaps, WindowedGreyWithoutWidthThresholdsAtTheCentre) {
    const int values[] = {49, 50, 51, 0, 1000, -1000};
    for (int width : {0, -40}) {
        CSliceBitmaps bitmaps;
        unsigned char* out = nullptr;
        bitmaps.SetWindowedGreyBitmap(values, 6, 1, width, 50, &out);
        const int expected[] = {0, 255, 255, 0, 255, 0};
        for (int n = 0; n < 6; ++n) EXPECT_EQ(out[3 * n], expected[n]) << "width " << width << " value " << values[n];
    }
}

TEST(SliceBitmaps, WindowedGreyKeepsInputRowOrder) {
    const int values[] = {0, 0, 100, 100};  // input row 0 dark, row 1 bright; width 2, height 2
    CSliceBitmaps bitmaps;
    unsigned char* out = nullptr;
    bitmaps.SetWindowedGreyBitmap(values, 2, 2, 100, 50, &out);
    EXPECT_EQ(out[0], 0);                   // memory row 0 = input row 0 (the bottom of the picture)
    // Two pixels take 6 bytes, padded to 8, so the second row starts at byte 8.
    EXPECT_EQ(out[DibRowBytes(2)], 255);  // memory row 1 = input row 1
}

TEST(SliceBitmaps, LinkMatrixMarksEveryConnectionWhite) {
    // A matrix filled with 10000 must come out fully black, so that value counts as no connection,
    // while the 0.25 set below counts as one.
    std::vector<float> values(84 * 84, 10000.0f);
    CSliceBitmaps bitmaps;
    bitmaps.SetLinkMatrixBitmap(values.data(), 84, 84);
    for (unsigned char byte : bitmaps.PlainBits()) ASSERT_EQ(byte, 0);
    values[3 * 84 + 10] = 0.25f;  // row 3 from the top, column 10
    // The matrix is given from the top row down but the bitmap is stored bottom-up, so the rows
    // are flipped on the way: matrix row 3 lands in memory row 84 - 1 - 3 = 80. The second call
    // replaces the black picture of the first.
    bitmaps.SetLinkMatrixBitmap(values.data(), 84, 84);
    int white = 0;
    for (int y = 0; y < 84; ++y)
        for (int x = 0; x < 84; ++x)
            if (PixelAt(bitmaps.PlainBits().data(), 84, 84, x, y) == Bgr{255, 255, 255}) {
                ++white;
                EXPECT_EQ(x, 10);
                EXPECT_EQ(y, 3);
            }
    // The checks inside the loop run only for white pixels, so without this count a picture with
    // no white at all would pass.
    EXPECT_EQ(white, 1);
}

TEST(SliceBitmaps, ThumbnailFiftySevenSitsAtColumnSevenRowFive) {
    EnsureQtApplication();
    const int w = 6, h = 4;
    std::vector<unsigned char> red(static_cast<size_t>(DibRowBytes(w)) * h, 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) red[static_cast<size_t>(r) * DibRowBytes(w) + 3 * c + 2] = 255;
    CSliceBitmaps bitmaps;
    bitmaps.AllocThumbnails();
    // The index splits into row 57 / 10 = 5 and column 57 % 10 = 7. Drawn from the origin (3, 2)
    // with 6 x 4 thumbnails, its top left corner is at (3 + 42, 2 + 20) = (45, 22).
    bitmaps.SetThumbnail(red.data(), w, h, 57);
    EXPECT_EQ(bitmaps.SetThumbnail(red.data(), w, h, 100), 0);  // outside the table: ignored
    QImage canvas(10 * w + 20, 10 * h + 20, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    // All 100 slots are drawn although just one was set; the unset ones must leave no red behind.
    for (int i = 0; i < 100; ++i) bitmaps.DrawThumbnail(painter, 3, 2, i);
    // Painting has to be finished before the canvas pixels are read.
    painter.end();
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const bool inside = x >= 3 + 7 * w && x < 3 + 8 * w && y >= 2 + 5 * h && y < 2 + 6 * h;
            // The comparison works both ways: a red pixel outside the slot fails just as a missing
            // one inside it does.
            ASSERT_EQ(canvas.pixel(x, y) == qRgb(255, 0, 0), inside) << x << "," << y;
        }
}

TEST(SliceBitmaps, ComposeCopiesPanesUprightMirrorsSagittalAndDropsOddLastRow) {
    // Panes of 5 x 3 (odd: 4 x 2 are shown) in a 40 x 20 picture.
    const std::vector<unsigned char> coronal = CoordinateBitmap(5, 3, 1);
    const std::vector<unsigned char> sagittal = CoordinateBitmap(5, 3, 2);
    const std::vector<unsigned char> axial = CoordinateBitmap(5, 3, 3);
    // The last two numbers are the pane's centre in the picture, counted from the top left. The
    // halves are 5 / 2 = 2 and 3 / 2 = 1, so the coronal pane starts at (8, 4), the sagittal at
    // (28, 4) and the axial at (8, 14).
    const PaneRecord c{5, 3, 0, 10, 5}, s{5, 3, 0, 30, 5}, a{5, 3, 0, 10, 15};
    CSliceBitmaps bitmaps;
    bitmaps.ComposeThreePanes(40, 20, coronal.data(), c, sagittal.data(), s, axial.data(), a);
    const unsigned char* picture = bitmaps.ComposedBits().data();
    const uint32_t imageSize = bitmaps.ComposedHeaders()->info.biSizeImage;  // a packed field: copied first
    // 40 pixels take 120 bytes, already a multiple of four, so the rows have no padding and the
    // size is 2400.
    ASSERT_EQ(imageSize, 40u * 3 * 20);
    // Coronal: columns 8..11, rows 4..5; row 4 shows the pane's top row (row 2 from the bottom).
    EXPECT_EQ(PixelAt(picture, 40, 20, 8, 4), (Bgr{0, 2, 1}));
    // The last pixel shown: picture row 5 is the pane's middle row, and column 11 is pane column
    // 3.
    EXPECT_EQ(PixelAt(picture, 40, 20, 11, 5), (Bgr{3, 1, 1}));
    EXPECT_EQ(PixelAt(picture, 40, 20, 12, 5), (Bgr{255, 255, 255}));  // the odd last column is not shown
    EXPECT_EQ(PixelAt(picture, 40, 20, 8, 6), (Bgr{255, 255, 255}));   // nor the odd last (bottom) row
    // Sagittal mirrored: picture column 28 + k shows pane column 4 - k.
    EXPECT_EQ(PixelAt(picture, 40, 20, 28, 4), (Bgr{4, 2, 2}));
    // Mirroring starts from pane column 4, so the column lost to the odd width is pane column 0
    // here, not column 4 as in the other panes.
    EXPECT_EQ(PixelAt(picture, 40, 20, 31, 4), (Bgr{1, 2, 2}));
    // The axial pane is copied without mirroring: picture column 9 is pane column 1, and row 14 is
    // the pane's top row.
    EXPECT_EQ(PixelAt(picture, 40, 20, 9, 14), (Bgr{1, 2, 3}));
}

TEST(SliceBitmaps, CrossHairIsOneBluePixelWideOverThePaneOnly) {
    const std::vector<unsigned char> pane = CoordinateBitmap(8, 6, 9);
    // An 8 x 6 pane centred at (10, 6) covers columns 6 to 13 and rows 3 to 8. The ranges tested
    // in the loop below follow from this.
    const PaneRecord c{8, 6, 0, 10, 6}, s{8, 6, 0, 30, 6}, a{8, 6, 0, 10, 16};
    CSliceBitmaps bitmaps;
    // The cursor points are picture coordinates, not pane coordinates, and each one crosses its
    // own pane only.
    bitmaps.ComposeThreePanesWithCursor(40, 24, {7, 5}, pane.data(), c, {29, 4}, pane.data(), s, {12, 18},
                                        pane.data(), a);
    const unsigned char* picture = bitmaps.ComposedBits().data();
    // Pane pixels have at most 7 in blue and always 9 in red, and the background is white, so pure
    // blue can come only from the cross hair.
    const Bgr blue{255, 0, 0};
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 24; ++y) {
            const bool coronal = (y == 5 && x >= 6 && x < 14) || (x == 7 && y >= 3 && y < 9);
            // The sagittal pane is mirrored but its cursor is not: column 29 is used as given.
            const bool sagittal = (y == 4 && x >= 26 && x < 34) || (x == 29 && y >= 3 && y < 9);
            const bool axial = (y == 18 && x >= 6 && x < 14) || (x == 12 && y >= 13 && y < 19);
            ASSERT_EQ(PixelAt(picture, 40, 24, x, y) == blue, coronal || sagittal || axial) << x << "," << y;
        }
}

// ---- Region-value slice ----

namespace {

// A template and a label volume of equal size whose voxels live in the two vectors. The images
// only point into them, so the vectors must not be resized while the images are in use.
struct RegionFixture {
    nifti_image templateImage;
    nifti_image labelImage;
    std::vector<unsigned char> grey;
    std::vector<unsigned char> labels;

    RegionFixture(int nx, int ny, int nz) {
        for (nifti_image* image : {&templateImage, &labelImage}) {
            image->nx = nx;
            image->ny = ny;
            image->nz = nz;
            // One byte per voxel matches the unsigned char vectors that data points to.
            image->nbyper = 1;
            image->datatype = 2;
            image->dx = image->dy = image->dz = 1.0f;
        }
        grey.assign(static_cast<size_t>(nx) * ny * nz, 0);
        labels.assign(grey.size(), 0);
        // Grey values repeat from 0 to 199, so neighbouring voxels differ and a wrong slice or
        // offset shows in the picture.
        for (size_t n = 0; n < grey.size(); ++n) grey[n] = static_cast<unsigned char>(n % 200);
        templateImage.data = grey.data();
        labelImage.data = labels.data();
    }
    // The vectors are declared last and so destroyed first. Clearing the pointers here keeps the
    // images from holding freed memory while they are destroyed themselves.
    ~RegionFixture() {
        templateImage.data = nullptr;
        labelImage.data = nullptr;
    }
    // Voxels are ordered with x running fastest, then y, then z. The strides come from the
    // template, so a changed labelImage.nx does not move the voxel addressed here.
    unsigned char& Label(int x, int y, int z) {
        return labels[x + static_cast<size_t>(y) * templateImage.nx +
                      static_cast<size_t>(z) * templateImage.nx * templateImage.ny];
    }
};

}  // namespace

TEST(RegionValueSlice, AllValuesZeroGiveTheGreyTemplateAndNoLabels) {
    RegionFixture f(12, 9, 6);
    // The voxel lies in the drawn slice and on the every-third grid, so only its zero value keeps
    // region 5 out of the label table.
    f.Label(3, 3, 2) = 5;
    std::vector<ACTIVEPAR> values(84);
    CSliceBitmaps bitmaps;
    int w = 0, h = 0;
    // Starting at 7 shows that the call really writes both limits, even when all values are zero.
    float mn = 7, mx = 7;
    REGIONLABELPAR* labels = nullptr;
    const unsigned char* bits = bitmaps.RenderRegionValueSlice(values.data(), 84, &f.labelImage, &f.templateImage,
                                                               1, 2, w, h, mn, mx, &labels);
    ASSERT_NE(bits, nullptr);
    // The picture is 40 columns wider than the slice: a black gap of 20 and a colour bar of 20.
    EXPECT_EQ(w, 12 + 40);
    EXPECT_EQ(h, 9);
    EXPECT_EQ(mn, 0.0f);
    EXPECT_EQ(mx, 0.0f);
    // The table is indexed by the label number itself, so it reaches up to entry 84.
    for (int r = 0; r <= 84; ++r) EXPECT_EQ(labels[r].nRegion, 0);
    // Axial slice 2 (no transform: offset 2 mm / 1 mm), memory row y, column x, grey min(2g, 255).
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            const int g = std::min(2 * f.grey[x + y * 12 + 2 * 12 * 9], 255);
            const unsigned char* p = bits + static_cast<size_t>(y) * DibRowBytes(w) + 3 * x;
            ASSERT_EQ(p[0], g);
            ASSERT_EQ(p[2], g);
        }
}

TEST(RegionValueSlice, LargestValueIsGreen254AndNegativeValuesRunBlueToCyan) {
    RegionFixture f(12, 9, 6);
    f.Label(1, 1, 0) = 1;  // value 2.0, the largest
    f.Label(2, 1, 0) = 2;  // value 1.0
    f.Label(3, 1, 0) = 3;  // value -1.2, the smallest
    f.Label(4, 1, 0) = 4;  // value -0.6
    std::vector<ACTIVEPAR> values(84);
    // Label k takes its value from values[k - 1].
    values[0].fValue = 2.0f;
    values[1].fValue = 1.0f;
    values[2].fValue = -1.2f;
    values[3].fValue = -0.6f;
    CSliceBitmaps bitmaps;
    int w = 0, h = 0;
    float mn = 0, mx = 0;
    REGIONLABELPAR* labels = nullptr;
    const unsigned char* bits = bitmaps.RenderRegionValueSlice(values.data(), 84, &f.labelImage, &f.templateImage,
                                                               1, 0, w, h, mn, mx, &labels);
    EXPECT_FLOAT_EQ(mx, 2.0f);
    EXPECT_FLOAT_EQ(mn, -1.2f);
    const unsigned char* row = bits + DibRowBytes(w);  // y = 1
    // Positive values have full red, and green grows with the value's share of the maximum. The
    // tiny addition to the divisor keeps the share just below 1, so truncation gives 254, not 255.
    EXPECT_EQ((Bgr{row[3], row[4], row[5]}), (Bgr{0, 254, 255}));       // trunc(2 / (2 + 1e-9) * 255)
    EXPECT_EQ((Bgr{row[6], row[7], row[8]}), (Bgr{0, 127, 255}));       // trunc(127.49999994)
    // Negative values are scaled by the minimum instead: blue is full and green grows, so -0.6,
    // half of -1.2, gives 127.
    EXPECT_EQ((Bgr{row[9], row[10], row[11]}), (Bgr{255, 254, 0}));     // -1.2 / (-1.2 - 1e-9)
    EXPECT_EQ((Bgr{row[12], row[13], row[14]}), (Bgr{255, 127, 0}));
}

TEST(RegionValueSlice, BrodmannRulesUseEveryThirdVoxelAndAreaNumbersAalRulesEveryVoxel) {
    RegionFixture f(12, 9, 6);
    f.Label(3, 6, 0) = 3;   // on the every-third grid: Brodmann label 3 is area A(2) = 10
    f.Label(6, 3, 0) = 3;   // earlier in scan order (row 3 before row 6): overwritten
    f.Label(4, 4, 0) = 16;  // off the grid (4 is not a multiple of 3): no label under the Brodmann rules
    std::vector<ACTIVEPAR> values(116);
    values[2].fValue = 1.0f;
    // Region 16 has a value of its own, so its missing label in the first call is due to its
    // position off the grid.
    values[15].fValue = 1.0f;
    CSliceBitmaps bitmaps;
    int w = 0, h = 0;
    float mn = 0, mx = 0;
    REGIONLABELPAR* labels = nullptr;
    // The region count selects the rules: 84 for the Brodmann regions, 116 for AAL.
    bitmaps.RenderRegionValueSlice(values.data(), 84, &f.labelImage, &f.templateImage, 1, 0, w, h, mn, mx, &labels);
    EXPECT_EQ(labels[3].nRegion, 10);
    EXPECT_EQ(labels[3].x, 3);  // scan runs rows y then columns x: (3, 6) comes after (6, 3)
    EXPECT_EQ(labels[3].y, 6);
    EXPECT_EQ(labels[16].nRegion, 0);
    bitmaps.RenderRegionValueSlice(values.data(), 116, &f.labelImage, &f.templateImage, 1, 0, w, h, mn, mx, &labels);
    // Under the AAL rules the region number is the label itself, with no translation to an area
    // number.
    EXPECT_EQ(labels[3].nRegion, 3);
    EXPECT_EQ(labels[16].nRegion, 16);
    EXPECT_EQ(labels[16].x, 4);
    EXPECT_EQ(labels[16].y, 4);
}

TEST(RegionValueSlice, SagittalIsMirroredAndLabelPositionsFollow) {
    RegionFixture f(6, 30, 7);
    f.Label(2, 25, 6) = 1;  // sagittal slice x = 2, y = 25, z = 6
    std::vector<ACTIVEPAR> values(116);
    values[0].fValue = 5.0f;
    CSliceBitmaps bitmaps;
    int w = 0, h = 0;
    float mn = 0, mx = 0;
    REGIONLABELPAR* labels = nullptr;
    const unsigned char* bits =
        bitmaps.RenderRegionValueSlice(values.data(), 116, &f.labelImage, &f.templateImage, 3, 2, w, h, mn, mx, &labels);
    EXPECT_EQ(w, 30 + 40);
    EXPECT_EQ(h, 7);
    // Column 69 - y mirrors the slice and places it behind the 40 extra columns: y = 0 is at 69
    // and y = 29 at 40. Here y = 25 gives 44, left of the colour bar.
    EXPECT_EQ(labels[1].x, 30 + 39 - 25);
    EXPECT_EQ(labels[1].y, 6);
    const unsigned char* p = bits + 6 * DibRowBytes(w) + 3 * (30 + 39 - 25);
    EXPECT_EQ((Bgr{p[0], p[1], p[2]}), (Bgr{0, 254, 255}));
    // The colour bar is drawn over the slice columns of y = 0..19 (columns 50..69).
    const unsigned char* bar = bits + 6 * DibRowBytes(w) + 3 * (30 + 39 - 3);
    // With 7 rows the half is 3, so row 6 is (6 - 3 + 1 - 1) / 3 = 1 of the way to yellow and
    // green reaches the full 255.
    EXPECT_EQ((Bgr{bar[0], bar[1], bar[2]}), (Bgr{0, 255, 255}));
}

TEST(RegionValueSlice, SliceIndexComesFromTheTemplateTransformAndIsClamped) {
    RegionFixture f(12, 9, 6);
    f.templateImage.sform_code = 1;
    f.templateImage.sto_ijk[2][2] = 0.5f;  // 2 mm voxels along z, origin at voxel 2
    f.templateImage.sto_ijk[2][3] = 2.0f;
    f.Label(0, 0, 4) = 1;
    std::vector<ACTIVEPAR> values(116);
    values[0].fValue = 1.0f;
    CSliceBitmaps bitmaps;
    int w = 0, h = 0;
    float mn = 0, mx = 0;
    REGIONLABELPAR* labels = nullptr;
    bitmaps.RenderRegionValueSlice(values.data(), 116, &f.labelImage, &f.templateImage, 1, 5, w, h, mn, mx, &labels);
    EXPECT_EQ(labels[1].nRegion, 1);  // trunc(5 * 0.5 + 2) = 4
    bitmaps.RenderRegionValueSlice(values.data(), 116, &f.labelImage, &f.templateImage, 1, 500, w, h, mn, mx, &labels);
    // 500 * 0.5 + 2 = 252 is beyond the last slice. The label was set in slice 4, so its entry is
    // empty again, which also shows that the table is reset for each picture.
    EXPECT_EQ(labels[1].nRegion, 0);  // clamped to slice 5
}

TEST(RegionValueSlice, InvalidAxisReturnsThePreviousPictureAndWritesNothing) {
    RegionFixture f(12, 9, 6);
    std::vector<ACTIVEPAR> values(84);
    CSliceBitmaps bitmaps;
    int w = 0, h = 0;
    float mn = 0, mx = 0;
    REGIONLABELPAR* labels = nullptr;
    // Nothing has been drawn yet, so the previous picture is a null pointer.
    EXPECT_EQ(bitmaps.RenderRegionValueSlice(values.data(), 84, &f.labelImage, &f.templateImage, 0, 0, w, h, mn, mx,
                                             &labels),
              nullptr);
    const unsigned char* first =
        bitmaps.RenderRegionValueSlice(values.data(), 84, &f.labelImage, &f.templateImage, 2, 0, w, h, mn, mx, &labels);
    // Values that no real picture could have, so any write by the rejected call would be seen.
    int w2 = -1, h2 = -1;
    REGIONLABELPAR* labels2 = nullptr;
    EXPECT_EQ(bitmaps.RenderRegionValueSlice(values.data(), 84, &f.labelImage, &f.templateImage, 4, 0, w2, h2, mn, mx,
                                             &labels2),
              first);
    EXPECT_EQ(w2, -1);
    EXPECT_EQ(h2, -1);
    EXPECT_EQ(labels2, nullptr);
}

TEST(RegionValueSlice, LabelsBeyondTheRegionCountAndMismatchedGridsAreIgnored) {
    RegionFixture f(12, 9, 6);
    // Label 116 is beyond the 84 values passed in, so it must not be used as an index into them.
    f.Label(3, 3, 0) = 116;  // an AAL label shown with the 84 Brodmann regions
    std::vector<ACTIVEPAR> values(84);
    // Region 84 gets a value so that its empty entry at the end can only come from the mismatched
    // grid.
    values[83].fValue = 1.0f;
    CSliceBitmaps bitmaps;
    int w = 0, h = 0;
    float mn = 0, mx = 0;
    REGIONLABELPAR* labels = nullptr;
    const unsigned char* bits =
        bitmaps.RenderRegionValueSlice(values.data(), 84, &f.labelImage, &f.templateImage, 1, 0, w, h, mn, mx, &labels);
    const unsigned char* p = bits + 3 * DibRowBytes(w) + 9;
    const int g = std::min(2 * f.grey[3 + 3 * 12], 255);
    EXPECT_EQ(p[0], g);  // grey: the label names no region of the table
    f.labelImage.nx = 11;  // a label volume on another grid is not read
    f.Label(0, 0, 0) = 84;
    bitmaps.RenderRegionValueSlice(values.data(), 84, &f.labelImage, &f.templateImage, 1, 0, w, h, mn, mx, &labels);
    EXPECT_EQ(labels[84].nRegion, 0);
}

TEST(RegionValueSlice, ColourBarRunsCyanToBlueThenRedToYellow) {
    RegionFixture f(12, 9, 6);
    std::vector<ACTIVEPAR> values(84);
    CSliceBitmaps bitmaps;
    int w = 0, h = 0;
    float mn = 0, mx = 0;
    REGIONLABELPAR* labels = nullptr;
    const unsigned char* bits =
        bitmaps.RenderRegionValueSlice(values.data(), 84, &f.labelImage, &f.templateImage, 2, 0, w, h, mn, mx, &labels);
    // Axis 2 is the coronal slice, whose height is nz.
    ASSERT_EQ(h, 6);  // half = 3
    auto at = [&](int x, int r) {
        const unsigned char* p = bits + static_cast<size_t>(r) * DibRowBytes(w) + 3 * x;
        return Bgr{p[0], p[1], p[2]};
    };
    // Row 0 is the bottom. In the lower half green is (3 - r) / 3 of 255: 255 in row 0 and 85 in
    // row 2.
    EXPECT_EQ(at(w - 1, 0), (Bgr{255, 255, 0}));
    EXPECT_EQ(at(w - 20, 2), (Bgr{255, 85, 0}));
    EXPECT_EQ(at(w - 1, 3), (Bgr{0, 0, 255}));
    // In the upper half green is (r - 3) / 3 of 255, so row 3 is pure red and row 5 has 170.
    EXPECT_EQ(at(w - 1, 5), (Bgr{0, 170, 255}));
    EXPECT_EQ(at(w - 21, 5), (Bgr{0, 0, 0}));  // black gap between slice and bar
}

TEST(SliceBitmaps, PanesDrawnCentredHaveTheirTopLeftAtHalfTheirSizeBack) {
    EnsureQtApplication();
    // Odd and even sizes: the halves are taken by shifting, so a 7-wide pane centred at 20 starts at 17.
    struct Case {
        const char* pane;
        // The sagittal case starts at 3 - 4 = -1, so its first column falls off the canvas and
        // canvas column 0 shows pane column 1.
        int width, height, x, y;
    } const cases[] = {{"axial", 7, 5, 20, 12}, {"coronal", 6, 8, 9, 30}, {"sagittal", 9, 4, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pane);
        // The tag 9 keeps red above zero in the whole pane, so no pane pixel can be mistaken for
        // the black canvas.
        const std::vector<unsigned char> bits = CoordinateBitmap(c.width, c.height, 9);
        CSliceBitmaps bitmaps;
        bitmaps.SetAxialBitmap(bits.data(), c.width, c.height);
        bitmaps.SetCoronalBitmap(bits.data(), c.width, c.height);
        bitmaps.SetSagittalBitmap(bits.data(), c.width, c.height);
        QImage canvas(48, 48, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        const std::string pane = c.pane;
        if (pane == "axial") bitmaps.DrawAxialCentred(painter, c.x, c.y);
        if (pane == "coronal") bitmaps.DrawCoronalCentred(painter, c.x, c.y);
        if (pane == "sagittal") bitmaps.DrawSagittalCentred(painter, c.x, c.y);
        painter.end();
        const int left = c.x - c.width / 2, top = c.y - c.height / 2;  // positive sizes: shift = division
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                const bool inside = x >= left && x < left + c.width && y >= top && y < top + c.height;
                // Upright: the canvas row top + k shows the bitmap's row k from the top.
                const QRgb expected = inside ? qRgb(9, c.height - 1 - (y - top), x - left) : qRgb(0, 0, 0);
                ASSERT_EQ(canvas.pixel(x, y), expected) << x << "," << y;
            }
    }
}

TEST(SliceBitmaps, WhiteRectangleSpansHalfItsSizeEachWayAndLosesAnOddPixel) {
    EnsureQtApplication();
    struct Case {
        int x, y, w, h;
        QRect white;  // what turns white; empty for nothing
    } const cases[] = {
        {10, 10, 4, 6, QRect(8, 7, 4, 6)},
        {10, 10, 5, 3, QRect(8, 9, 4, 2)},  // odd sizes: 2 * (5 / 2) = 4 wide, 2 * (3 / 2) = 2 high
        {1, 2, 6, 6, QRect(-2, -1, 6, 6)},  // partly outside the canvas
        {10, 10, 1, 9, QRect()},            // 1 / 2 = 0: nothing
    };
    for (const Case& c : cases) {
        QImage canvas(24, 24, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        // The position is the rectangle's centre. Each half is cut to a whole number before it is
        // doubled, so a size of 1 in one direction leaves nothing, however large the other is.
        CSliceBitmaps::FillWhiteRect(painter, c.x, c.y, c.w, c.h);
        painter.end();
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                ASSERT_EQ(canvas.pixel(x, y) == qRgb(255, 255, 255), c.white.contains(x, y))
                    << c.w << "x" << c.h << " at " << x << "," << y;
    }
}
