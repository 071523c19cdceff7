// The three-pane display: geometry, cross-hair positions, picking and the display-parameter drag,
// on the document with real images but without widgets.

#include "platform/VelmoranApp.h"
#include "document/VelmoranDoc.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "test_support.h"
#include "viewer/OrthoSliceDisplay.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb ComposedPixel(const CSliceBitmaps& bitmaps, int x, int y) {
    const int W = bitmaps.ComposedWidth(), H = bitmaps.ComposedHeight();
    const unsigned char* p = bitmaps.ComposedBits().data() + static_cast<size_t>(H - 1 - y) * DibRowBytes(W) + 3 * x;
    return Rgb{p[2], p[1], p[0]};
}

class SliceDisplayTest : public ::testing::Test {
protected:
    QtTestEnvironment m_environment;
    // An RGB image whose voxel (x, y, z) has the colour (x, y, z): every pixel of the composed
    // picture tells which voxel it shows.
    QString WriteCoordinateImage(int nx, int ny, int nz) {
        std::vector<unsigned char> bytes(static_cast<size_t>(nx) * ny * nz * 3);
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    unsigned char* v = &bytes[3 * (x + static_cast<size_t>(y) * nx + static_cast<size_t>(z) * nx * ny)];
                    v[0] = static_cast<unsigned char>(x);
                    v[1] = static_cast<unsigned char>(y);
                    v[2] = static_cast<unsigned char>(z);
                }
        const QString path = m_dir.filePath(QStringLiteral("coordinates_%1_%2_%3.nii").arg(nx).arg(ny).arg(nz));
        WriteTestImage(path.toStdString(), nx, ny, nz, 1, 128, 3, bytes, -10, -20, -5);
        return path;
    }

    QTemporaryDir m_dir;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
};

}  // namespace

TEST(ThreePaneGeometry, PaneEdgesOfATemplateInA1000By800Client) {
    const ThreePanes panes = LayoutThreePanes(1000, 800, 181, 181, 217, 181, 181, 217, VoxelIndex{90, 126, 72});
    const PaneEdges coronal = EdgesOf(panes.coronal);
    EXPECT_EQ(coronal.left, 160);
    EXPECT_EQ(coronal.right, 341);
    EXPECT_EQ(coronal.top, 110);
    EXPECT_EQ(coronal.bottom, 291);
    EXPECT_EQ(panes.sagittal.cx, 750);
    EXPECT_EQ(panes.axial.cy, 600);
    // The pixel (250, 200) shows voxel x = 90, z = 291 - 1 - 200 = 90.
    EXPECT_EQ(PickVoxel(panes, 250, 200, VoxelIndex{0, 126, 0}), (VoxelIndex{90, 126, 90}));
    // Edges themselves belong to no pane.
    EXPECT_FALSE(PickVoxel(panes, 160, 200, {}));
    EXPECT_FALSE(PickVoxel(panes, 341, 200, {}));
    EXPECT_FALSE(PickVoxel(panes, 250, 110, {}));
    EXPECT_FALSE(PickVoxel(panes, 500, 400, {}));
}

TEST(ThreePaneGeometry, CrossHairPositions) {
    const ThreePanes panes = LayoutThreePanes(1000, 800, 181, 181, 217, 181, 181, 217, {});
    const ThreeCrossHairs lines = CrossHairsOf(panes, VoxelIndex{90, 125, 71});
    EXPECT_EQ(lines.coronal.column, 160 + 90);
    EXPECT_EQ(lines.coronal.row, 200 + 90 - 71);
    EXPECT_EQ(lines.sagittal.column, 750 + 108 - 125);
    EXPECT_EQ(lines.sagittal.row, 200 + 90 - 71);
    EXPECT_EQ(lines.axial.column, 160 + 90);
    EXPECT_EQ(lines.axial.row, 600 + 108 - 125);
}

TEST_F(SliceDisplayTest, ClicksOnEveryPaneSelectTheVoxelDrawnUnderTheMouse) {
    CVelmoranDoc doc(m_app, m_prompts);
    ASSERT_TRUE(doc.OpenImageFile(WriteCoordinateImage(41, 53, 37)));
    OrthoSliceDisplay display(doc);
    const int W = 400, H = 320;
    ASSERT_TRUE(display.DrawOrthoSlices(W, H));
    std::mt19937 random(7);
    int picked[3] = {0, 0, 0};
    for (int n = 0; n < 4000; ++n) {
        const int px = std::uniform_int_distribution<int>(0, W - 1)(random);
        const int py = std::uniform_int_distribution<int>(0, H - 1)(random);
        display.SetCrossHair(false);
        display.DrawOrthoSlices(W, H);
        const Rgb shown = ComposedPixel(doc.m_SliceBitmaps, px, py);
        const VoxelIndex before = doc.Cursor();
        if (!display.Pick(W, H, px, py)) continue;
        const VoxelIndex after = doc.Cursor();
        const ThreePanes& panes = display.Panes();
        auto inside = [&](const PaneRecord& p) {
            const PaneEdges e = EdgesOf(p);
            return e.left < px && px < e.right && e.top < py && py < e.bottom;
        };
        // Pixels in the odd last row or column of a pane are not drawn; every other one must match.
        if (shown == (Rgb{255, 255, 255})) continue;
        if (inside(panes.coronal)) {
            EXPECT_EQ(after, (VoxelIndex{shown.r, before.y, shown.b})) << px << "," << py;
            EXPECT_EQ(shown.g, before.y);
            ++picked[0];
        } else if (inside(panes.sagittal)) {
            EXPECT_EQ(after, (VoxelIndex{before.x, shown.g, shown.b})) << px << "," << py;
            EXPECT_EQ(shown.r, before.x);
            ++picked[1];
        } else {
            EXPECT_EQ(after, (VoxelIndex{shown.r, shown.g, before.z})) << px << "," << py;
            EXPECT_EQ(shown.b, before.z);
            ++picked[2];
        }
    }
    EXPECT_GT(picked[0], 10);
    EXPECT_GT(picked[1], 10);
    EXPECT_GT(picked[2], 10);
}

TEST_F(SliceDisplayTest, CrossHairLinesCrossAtThePixelShowingTheCursorVoxel) {
    // Odd and even pane sizes (an fMRI grid such as 64 x 64 x 36 has even ones).
    const int sizes[][3] = {{41, 53, 37}, {40, 52, 36}, {41, 52, 37}, {40, 53, 36}};
    for (const auto& size : sizes) {
        CVelmoranDoc doc(m_app, m_prompts);
        ASSERT_TRUE(doc.OpenImageFile(WriteCoordinateImage(size[0], size[1], size[2])));
        OrthoSliceDisplay display(doc);
        display.SetCrossHair(false);
        const int W = 400, H = 320;
        const VoxelIndex voxels[] = {{1, 1, 1}, {size[0] / 2, size[1] / 3, size[2] - 2}, {size[0] - 2, 3, 5}};
        for (const VoxelIndex& v : voxels) {
            doc.SetCursor(v);
            doc.BuildSliceBitmaps(300, 500);
            ASSERT_TRUE(display.DrawOrthoSlices(W, H));
            const ThreeCrossHairs lines = CrossHairsOf(display.Panes(), v);
            const Rgb coronal = ComposedPixel(doc.m_SliceBitmaps, lines.coronal.column, lines.coronal.row);
            const Rgb sagittal = ComposedPixel(doc.m_SliceBitmaps, lines.sagittal.column, lines.sagittal.row);
            const Rgb axial = ComposedPixel(doc.m_SliceBitmaps, lines.axial.column, lines.axial.row);
            EXPECT_EQ(coronal, (Rgb{v.x, v.y, v.z})) << size[0] << "x" << size[1] << "x" << size[2];
            EXPECT_EQ(sagittal, (Rgb{v.x, v.y, v.z})) << size[0] << "x" << size[1] << "x" << size[2];
            EXPECT_EQ(axial, (Rgb{v.x, v.y, v.z})) << size[0] << "x" << size[1] << "x" << size[2];
        }
    }
}

TEST_F(SliceDisplayTest, CrossHairPixelsOfTheTemplateAreWhereTheLinesBelong) {
    CVelmoranDoc doc(m_app, m_prompts);
    ASSERT_TRUE(doc.OpenImageFile(QStringLiteral("/usr/share/mricron/templates/ch2bet.nii.gz")));
    OrthoSliceDisplay display(doc);
    ASSERT_TRUE(display.DrawOrthoSlices(1000, 800));
    const VoxelIndex c = doc.Cursor();
    const Rgb blue{0, 0, 255};
    // Coronal pane: columns 160..339, rows 110..289; lines at column 160 + x and row 290 - z.
    for (int x = 160; x < 340; ++x) ASSERT_EQ(ComposedPixel(doc.m_SliceBitmaps, x, 290 - c.z), blue) << x;
    for (int y = 110; y < 290; ++y) ASSERT_EQ(ComposedPixel(doc.m_SliceBitmaps, 160 + c.x, y), blue) << y;
    // Sagittal pane (217 wide, centre 750): vertical line at 750 + 108 - y over rows 110..289.
    for (int y = 110; y < 290; ++y) ASSERT_EQ(ComposedPixel(doc.m_SliceBitmaps, 858 - c.y, y), blue) << y;
    // Axial pane (181 x 217, centre (250, 600)): horizontal line at row 708 - y over columns 160..339.
    for (int x = 160; x < 340; ++x) ASSERT_EQ(ComposedPixel(doc.m_SliceBitmaps, x, 708 - c.y), blue) << x;
    // Just outside the panes: the white background.
    EXPECT_EQ(ComposedPixel(doc.m_SliceBitmaps, 159, 290 - c.z), (Rgb{255, 255, 255}));
    EXPECT_EQ(ComposedPixel(doc.m_SliceBitmaps, 340, 290 - c.z), (Rgb{255, 255, 255}));
    // Switched off, no blue pixel is left anywhere.
    display.SetCrossHair(false);
    display.DrawOrthoSlices(1000, 800);
    for (int y = 0; y < 800; y += 3)
        for (int x = 0; x < 1000; x += 3) ASSERT_NE(ComposedPixel(doc.m_SliceBitmaps, x, y), blue);
}

TEST_F(SliceDisplayTest, RightDragSetsParametersFromTheirValuesAtThePress) {
    CVelmoranDoc doc(m_app, m_prompts);
    OrthoSliceDisplay display(doc);
    EXPECT_FALSE(display.BeginParameterDrag(400, 300, 100, 100));  // no image yet: nothing happens
    ASSERT_TRUE(doc.OpenImageFile(WriteCoordinateImage(9, 8, 7)));
    ASSERT_TRUE(display.BeginParameterDrag(400, 300, 100, 100));
    EXPECT_EQ(display.IntensityP1(), 300);
    EXPECT_EQ(display.IntensityP2(), 500);
    display.DragParameters(400, 300, 115, 110);  // less than 16 pixels: no change
    EXPECT_EQ(display.IntensityP2(), 500);
    for (int move = 0; move < 5; ++move) display.DragParameters(400, 300, 260, 100);  // 160 px right, held
    EXPECT_EQ(display.IntensityP2(), 510);
    display.DragParameters(400, 300, 260, 68);  // 32 px up lowers P1 by 2
    EXPECT_EQ(display.IntensityP1(), 298);
    display.DragParameters(400, 300, 84, 100);  // back past the anchor: -16 >> 4 = -1
    EXPECT_EQ(display.IntensityP2(), 499);
    EXPECT_EQ(display.IntensityP1(), 300);
    ASSERT_TRUE(display.BeginParameterDrag(400, 300, 0, 0));  // a new press starts from the current values
    display.DragParameters(400, 300, 32, 0);
    EXPECT_EQ(display.IntensityP2(), 501);
}

namespace {

// What the composed picture shows: for each pane, the slice index its off-line pixels carry and
// whether the pane's two cross-hair lines (through `mark`) are blue over the pane's width/height.
struct ShownPanes {
    int coronalSlice = -1, sagittalSlice = -1, axialSlice = -1;
    bool linesAtMark = false;
};

ShownPanes Shown(const CSliceBitmaps& bitmaps, const ThreePanes& panes, VoxelIndex mark) {
    const ThreeCrossHairs lines = CrossHairsOf(panes, mark);
    const Rgb blue{0, 0, 255};
    ShownPanes shown;
    // A pixel one step inside the pane's top-left corner and off both lines.
    auto offLine = [&](const PaneRecord& pane, CrossHairPosition line) {
        const PaneEdges e = EdgesOf(pane);
        int x = e.left + 1, y = e.top + 1;
        if (x == line.column) ++x;
        if (y == line.row) ++y;
        return ComposedPixel(bitmaps, x, y);
    };
    shown.coronalSlice = offLine(panes.coronal, lines.coronal).g;
    shown.sagittalSlice = offLine(panes.sagittal, lines.sagittal).r;
    shown.axialSlice = offLine(panes.axial, lines.axial).b;
    shown.linesAtMark = true;
    const std::pair<const PaneRecord*, CrossHairPosition> all[] = {
        {&panes.coronal, lines.coronal}, {&panes.sagittal, lines.sagittal}, {&panes.axial, lines.axial}};
    for (const auto& [pane, line] : all) {
        const PaneEdges e = EdgesOf(*pane);
        for (int x = e.left; x < e.left + 2 * (pane->width >> 1); ++x)
            shown.linesAtMark = shown.linesAtMark && ComposedPixel(bitmaps, x, line.row) == blue;
        for (int y = e.top; y < e.top + 2 * (pane->height >> 1); ++y)
            shown.linesAtMark = shown.linesAtMark && ComposedPixel(bitmaps, line.column, y) == blue;
    }
    return shown;
}

}  // namespace

TEST_F(SliceDisplayTest, SetCursorVoxelMovesTheSlicesAndTheCrossHairThere) {
    CVelmoranDoc doc(m_app, m_prompts);
    OrthoSliceDisplay display(doc);
    EXPECT_FALSE(display.SetCursorVoxel(400, 320, VoxelIndex{3, 4, 5}));  // no image yet
    ASSERT_TRUE(doc.OpenImageFile(WriteCoordinateImage(41, 53, 37)));
    display.SetCrossHair(false);  // the operation marks its voxel whatever the switch says
    const VoxelIndex target{12, 30, 7};
    ASSERT_TRUE(display.SetCursorVoxel(400, 320, target));
    EXPECT_EQ(doc.Cursor(), target);
    const ShownPanes shown = Shown(doc.m_SliceBitmaps, display.Panes(), target);
    EXPECT_EQ(shown.coronalSlice, 30);
    EXPECT_EQ(shown.sagittalSlice, 12);
    EXPECT_EQ(shown.axialSlice, 7);
    EXPECT_TRUE(shown.linesAtMark);
    // A voxel beyond the grid puts the cursor on its last voxel.
    ASSERT_TRUE(display.SetCursorVoxel(400, 320, VoxelIndex{100, -4, 36}));
    EXPECT_EQ(doc.Cursor(), (VoxelIndex{40, 0, 36}));
}

TEST_F(SliceDisplayTest, ShowCursorAtMarksAVoxelOnTheSlicesOfTheCursor) {
    CVelmoranDoc doc(m_app, m_prompts);
    ASSERT_TRUE(doc.OpenImageFile(WriteCoordinateImage(41, 53, 37)));
    OrthoSliceDisplay display(doc);
    const VoxelIndex cursor{20, 26, 18};
    doc.SetCursor(cursor);
    const VoxelIndex mark{5, 40, 30};
    ASSERT_TRUE(display.ShowCursorAt(400, 320, mark));
    EXPECT_EQ(doc.Cursor(), cursor);
    const ShownPanes shown = Shown(doc.m_SliceBitmaps, display.Panes(), mark);
    EXPECT_EQ(shown.coronalSlice, cursor.y);
    EXPECT_EQ(shown.sagittalSlice, cursor.x);
    EXPECT_EQ(shown.axialSlice, cursor.z);
    EXPECT_TRUE(shown.linesAtMark);
    EXPECT_FALSE(Shown(doc.m_SliceBitmaps, display.Panes(), cursor).linesAtMark);  // no line at the cursor
}
