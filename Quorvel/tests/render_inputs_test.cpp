#include "frame/qz_3dreconstruct.h"
#include "lumbrid/region_coord_sheet.h"
#include "lumbrid/xlsx_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

class RenderInputs : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VELMORAN_DATA_ROOT", folder.c_str(), 1);
        object.SetMessageSink(&messages);
    }
    // Moves the file's modification time forward, as a later save does.
    static void Touch(const std::filesystem::path& path, int seconds) {
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(seconds));
    }
    std::filesystem::path ColorFile() const { return folder / "ZQV" / "BrainRegionColors" / "BrainRegionColors.dat"; }
    // 120 records; record k's channel c of colour s (0 outer, 1 inner, 2 edge) = k + s / 10 + c / 100 + shift.
    void WriteColorTable(float shift, size_t bytes = 5760) {
        std::vector<float> values(120 * 12);
        for (int k = 0; k < 120; ++k)
            for (int s = 0; s < 3; ++s)
                for (int c = 0; c < 4; ++c) values[k * 12 + s * 4 + c] = k + s / 10.0f + c / 100.0f + shift;
        std::vector<unsigned char> raw(values.size() * 4);
        std::memcpy(raw.data(), values.data(), raw.size());
        raw.resize(bytes);
        WriteBytes(ColorFile(), raw);
    }
    TempFolder scratch{"render_inputs"};
    const std::filesystem::path& folder = scratch.Path();
    RecordingMessages messages;
    QZ_3DReconstruct object;
};

}  // namespace

TEST_F(RenderInputs, RawVolumeBytesBecomeOpacities) {
    const auto path = folder / "three.dat";
    WriteBytes(path, {0, 255, 128});
    const float* volume = object.LoadRawVolume(path.string());
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(object.OpacityCount(), 3);
    EXPECT_FLOAT_EQ(volume[0], 0.0f);
    EXPECT_FLOAT_EQ(volume[1], 1.0f);
    EXPECT_NEAR(volume[2], 0.50196, 1e-5);
    EXPECT_EQ(volume[2], static_cast<float>(128 / 255.0));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(RenderInputs, RawVolumeUnderTheDataRootByItsWindowsName) {
    WriteBytes(folder / "ZQV" / "RenderTemplate" / "GWCMask.dat", {51, 102});
    const float* volume = object.LoadRawVolume("D:\\ZQV\\RenderTemplate\\GWCMask.dat");
    ASSERT_NE(volume, nullptr);
    EXPECT_FLOAT_EQ(volume[0], 0.2f);
    EXPECT_FLOAT_EQ(volume[1], 0.4f);
}

TEST_F(RenderInputs, RawVolumeIsKeptWhileTheFileIsUnchangedAndReloadedWhenItChanges) {
    const auto path = folder / "raw.dat";
    WriteBytes(path, {255, 0});
    const float* first = object.LoadRawVolume(path.string());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(object.LoadRawVolume(path.string()), first);  // the kept volume, not a new one
    WriteBytes(path, {0, 255});
    Touch(path, 5);
    const float* second = object.LoadRawVolume(path.string());
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(second[0], 0.0f);
    EXPECT_FLOAT_EQ(second[1], 1.0f);
}

TEST_F(RenderInputs, MissingOrShortRawFileStopsWithTheMessageAndLeavesNoStaleVolume) {
    const auto path = folder / "raw.dat";
    WriteBytes(path, {1, 2, 3, 4});
    ASSERT_NE(object.LoadRawVolume(path.string(), 4), nullptr);

    // Shorter than the template needs.
    EXPECT_EQ(object.LoadRawVolume(path.string(), 5), nullptr);
    EXPECT_EQ(object.pOpacityVolume, nullptr);
    EXPECT_EQ(object.OpacityCount(), 0);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text, "Opening file failed");

    ASSERT_NE(object.LoadRawVolume(path.string(), 4), nullptr);
    EXPECT_EQ(object.LoadRawVolume((folder / "missing.dat").string()), nullptr);
    EXPECT_EQ(object.pOpacityVolume, nullptr);
    ASSERT_EQ(messages.messages.size(), 2u);
    EXPECT_EQ(messages.messages[1].text, "Opening file failed");
}

TEST_F(RenderInputs, ColourTableRecordsAreReadInFileOrder) {
    WriteColorTable(0.0f);
    ASSERT_EQ(object.LoadBrainRegionColors(), 0);
    const REGIONCOLORPAR& r7 = object.pRegionColors[7];
    EXPECT_FLOAT_EQ(r7.fOuterColor.r, 7.0f);
    EXPECT_FLOAT_EQ(r7.fOuterColor.a, 7.03f);
    EXPECT_FLOAT_EQ(r7.fInnColor.g, 7.11f);
    EXPECT_FLOAT_EQ(r7.fEdgeColor.b, 7.22f);
    EXPECT_FLOAT_EQ(object.pRegionColors[119].fEdgeColor.a, 119.23f);
}

TEST_F(RenderInputs, ChangedColourFileIsReadAgain) {
    WriteColorTable(0.0f);
    ASSERT_EQ(object.LoadBrainRegionColors(), 0);
    REGIONCOLORPAR* table = object.pRegionColors;
    WriteColorTable(0.5f);
    Touch(ColorFile(), 5);
    ASSERT_EQ(object.LoadBrainRegionColors(), 0);
    EXPECT_EQ(object.pRegionColors, table);  // the table is never reallocated
    EXPECT_FLOAT_EQ(object.pRegionColors[3].fInnColor.r, 3.6f);
}

TEST_F(RenderInputs, MissingOrShortColourFileStopsWithTheMessage) {
    EXPECT_EQ(object.LoadBrainRegionColors(), -1);
    WriteColorTable(0.0f, 5759);
    EXPECT_EQ(object.LoadBrainRegionColors(), -1);
    ASSERT_EQ(messages.messages.size(), 2u);
    EXPECT_EQ(messages.messages[1].text, "Opening file failed");
    // Nothing half-read is left in the table.
    EXPECT_EQ(object.pRegionColors[5].fInnColor.r, 0.0f);
    WriteColorTable(0.0f);
    Touch(ColorFile(), 5);
    EXPECT_EQ(object.LoadBrainRegionColors(), 0);
    EXPECT_FLOAT_EQ(object.pRegionColors[5].fInnColor.r, 5.1f);
}

namespace {

struct AnchorCase {
    int side;
    int expectedOffset;  // how far along the diagonal the anchor lies from the first voxel
};

}  // namespace

TEST_F(RenderInputs, AnchorsLieAlongTheDiagonalByTheLargestOffsetThatFits) {
    // Region 1: cube of side 35 -> offset 30; region 2: side 25 -> 20; region 3: side 12 -> 10;
    // region 4: side 7 -> 5; region 5: a single voxel -> itself.
    const AnchorCase cases[] = {{35, 30}, {25, 20}, {12, 10}, {7, 5}, {1, 0}};
    nifti_image* labels = MakeLabelImage(130, 90, 40);
    const int origins[5][3] = {{1, 2, 3}, {40, 5, 2}, {70, 50, 20}, {100, 10, 30}, {120, 80, 39}};
    for (int k = 0; k < 5; ++k)
        FillLabelCube(labels, origins[k][0], origins[k][1], origins[k][2], cases[k].side, static_cast<uint8_t>(k + 1));
    const BACOORdPAR* anchors = object.FindRegionAnchors(labels, 5);
    ASSERT_NE(anchors, nullptr);
    EXPECT_EQ(object.RegionAnchorCount(), 6);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(anchors[k + 1].x, origins[k][0] + cases[k].expectedOffset);
        EXPECT_EQ(anchors[k + 1].y, origins[k][1] + cases[k].expectedOffset);
        EXPECT_EQ(anchors[k + 1].z, origins[k][2] + cases[k].expectedOffset);
    }
    FreeNiftiImage(labels);
}

TEST_F(RenderInputs, AnchorsFollowTheLabelImageAsItIsNow) {
    // The same image searched again gives the same anchors, even after its table entries were
    // overwritten; once a voxel changes in place, the anchors are searched anew.
    nifti_image* labels = MakeLabelImage(60, 60, 60);
    FillLabelCube(labels, 3, 4, 5, 40, 1);
    FillLabelCube(labels, 50, 50, 50, 3, 2);
    BACOORdPAR* anchors = object.FindRegionAnchors(labels, 2);
    ASSERT_NE(anchors, nullptr);
    EXPECT_EQ(anchors[1].x, 33);
    EXPECT_EQ(anchors[2].x, 50);
    anchors[1] = BACOORdPAR{1, 1, 1};
    anchors = object.FindRegionAnchors(labels, 2);
    EXPECT_EQ(anchors[1].x, 33);
    EXPECT_EQ(anchors[1].z, 35);
    EXPECT_TRUE(object.RegionAnchorFound(2));
    // Region 2 moves: its first voxel now lies at (0, 0, 0).
    static_cast<uint8_t*>(labels->data)[0] = 2;
    FillLabelCube(labels, 50, 50, 50, 3, 0);
    anchors = object.FindRegionAnchors(labels, 2);
    EXPECT_EQ(anchors[2].x, 0);
    EXPECT_EQ(anchors[2].y, 0);
    EXPECT_EQ(anchors[1].x, 33);
    // With a smaller n the larger region is not sought.
    anchors = object.FindRegionAnchors(labels, 1);
    EXPECT_TRUE(object.RegionAnchorFound(1));
    EXPECT_FALSE(object.RegionAnchorFound(2));
    FreeNiftiImage(labels);
}

TEST_F(RenderInputs, LabelsAboveNNeverBecomeAnchorsAndMissingRegionsKeepTheirEntries) {
    nifti_image* labels = MakeLabelImage(50, 50, 50);
    FillLabelCube(labels, 0, 0, 0, 40, 9);  // above n: passed over
    FillLabelCube(labels, 42, 42, 42, 2, 1);
    BACOORdPAR* anchors = object.FindRegionAnchors(labels, 3);
    ASSERT_NE(anchors, nullptr);
    EXPECT_EQ(anchors[1].x, 42);  // first voxel of the thin region
    EXPECT_EQ(anchors[2].x, 0);   // regions 2 and 3 have no voxel: still (0, 0, 0)
    EXPECT_EQ(anchors[3].z, 0);
    EXPECT_TRUE(object.RegionAnchorFound(1));
    EXPECT_FALSE(object.RegionAnchorFound(2));
    EXPECT_FALSE(object.RegionAnchorFound(3));
    EXPECT_FALSE(object.RegionAnchorFound(9));

    // A second call on an image without region 1 keeps region 1's entry.
    anchors[1] = BACOORdPAR{11, 12, 13};
    nifti_image* other = MakeLabelImage(50, 50, 50);
    FillLabelCube(other, 5, 5, 5, 3, 2);
    anchors = object.FindRegionAnchors(other, 3);
    EXPECT_EQ(anchors[1].x, 11);
    EXPECT_EQ(anchors[1].z, 13);
    EXPECT_EQ(anchors[2].x, 5);
    // The kept entry is another image's anchor: this call did not find region 1.
    EXPECT_FALSE(object.RegionAnchorFound(1));
    EXPECT_TRUE(object.RegionAnchorFound(2));
    // A refused label image leaves no region found.
    other->nbyper = 2;
    EXPECT_EQ(object.FindRegionAnchors(other, 3), nullptr);
    EXPECT_FALSE(object.RegionAnchorFound(2));
    FreeNiftiImage(labels);
    FreeNiftiImage(other);
}

TEST_F(RenderInputs, AnchorTableGrowsForALargerRegionCount) {
    nifti_image* labels = MakeLabelImage(40, 40, 40);
    FillLabelCube(labels, 1, 1, 1, 2, 1);
    FillLabelCube(labels, 20, 20, 20, 2, 6);
    object.FindRegionAnchors(labels, 2);
    EXPECT_EQ(object.RegionAnchorCount(), 3);
    // A laid-out table of n entries (as a path rendering leaves it), then a call that needs n + 1.
    object.ReplaceRegionAnchors(4);
    object.pRegionAnchors[3] = BACOORdPAR{7, 8, 9};
    const BACOORdPAR* anchors = object.FindRegionAnchors(labels, 6);
    ASSERT_NE(anchors, nullptr);
    EXPECT_EQ(object.RegionAnchorCount(), 7);
    EXPECT_EQ(anchors[3].y, 8);  // kept across the growth
    EXPECT_EQ(anchors[6].x, 20);
    EXPECT_EQ(anchors[1].x, 1);
    FreeNiftiImage(labels);
}

TEST_F(RenderInputs, AnchorsRefuseLabelImagesWithoutByteVoxels) {
    nifti_image* labels = MakeLabelImage(4, 4, 4);
    labels->nbyper = 2;
    EXPECT_EQ(object.FindRegionAnchors(labels, 2), nullptr);
    EXPECT_EQ(object.FindRegionAnchors(nullptr, 2), nullptr);
    FreeNiftiImage(labels);
}

TEST_F(RenderInputs, RegionCentresComeFromTheWorkbookUnderTheDataRoot) {
    const auto path = folder / "ZQV" / "ExcelTemplate" / "BACoord.xlsx";
    std::filesystem::create_directories(path.parent_path());
    WriteWorkbook(path, {MakeRegionCoordSheet(kBrodmannCoordSheet,
                                              {{2, {60, 70, 80}, "second"}, {1, {50, 40, 30}, "first"},
                                               {3, {90, 100, 110}, "third"}})});
    const BACOORdPAR* centres = object.ReadRegionCentres(3);
    ASSERT_NE(centres, nullptr);
    EXPECT_EQ(centres[1].x, 50);
    EXPECT_EQ(centres[2].y, 70);
    EXPECT_EQ(centres[3].z, 110);
    EXPECT_TRUE(messages.messages.empty());
    // A view that needs more regions than the workbook holds stops with a message.
    EXPECT_EQ(object.ReadRegionCentres(84), nullptr);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].text.find("holds 3 regions; 84 are needed"), std::string::npos)
        << messages.messages[0].text;
}

TEST_F(RenderInputs, RegionCentresFollowTheSheetOfTheAtlasAndAChangedWorkbook) {
    const auto path = folder / "ZQV" / "ExcelTemplate" / "BACoord.xlsx";
    std::filesystem::create_directories(path.parent_path());
    std::vector<RegionCentre> aal;
    for (int r = 1; r <= 116; ++r) aal.push_back({r, {static_cast<int16_t>(r), 7, 9}, "aal"});
    std::vector<RegionCentre> ba;
    for (int r = 1; r <= 84; ++r) ba.push_back({r, {static_cast<int16_t>(100 + r), 1, 2}, "ba"});
    WriteWorkbook(path, {MakeRegionCoordSheet(kBrodmannCoordSheet, ba), MakeRegionCoordSheet(kAALCoordSheet, aal)});
    // Up to 84 regions: the "BA" sheet; more: the "AAL" sheet.
    const BACOORdPAR* brodmann = object.ReadRegionCentres(84);
    ASSERT_NE(brodmann, nullptr);
    EXPECT_EQ(brodmann[84].x, 184);
    BACOORdPAR* regions = object.ReadRegionCentres(116);
    ASSERT_NE(regions, nullptr);
    EXPECT_EQ(regions[84].x, 84);
    EXPECT_EQ(regions[116].x, 116);
    // A caller may write into what it was given; the next call hands out the sheet's centres.
    regions[116].x = -5;
    EXPECT_EQ(object.ReadRegionCentres(116)[116].x, 116);
    // A workbook written anew is read anew.
    aal.back().centre.x = 300;
    std::filesystem::remove(path);
    WriteWorkbook(path, {MakeRegionCoordSheet(kBrodmannCoordSheet, ba), MakeRegionCoordSheet(kAALCoordSheet, aal)});
    EXPECT_EQ(object.ReadRegionCentres(116)[116].x, 300);
    EXPECT_TRUE(messages.messages.empty());
    // A workbook without an "AAL" sheet serves the Brodmann views only.
    std::filesystem::remove(path);
    WriteWorkbook(path, {MakeRegionCoordSheet(kBrodmannCoordSheet, ba)});
    EXPECT_NE(object.ReadRegionCentres(84), nullptr);
    EXPECT_EQ(object.ReadRegionCentres(116), nullptr);
    EXPECT_EQ(messages.messages.size(), 1u);
}

TEST_F(RenderInputs, MissingOrBadRegionWorkbookStopsWithTheSpreadsheetMessage) {
    // The spreadsheet layer throws for these; the rendering object shows its message instead.
    EXPECT_EQ(object.ReadRegionCentres(84), nullptr);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].text.find("BACoord.xlsx"), std::string::npos) << messages.messages[0].text;
    WriteBytes(folder / "ZQV" / "ExcelTemplate" / "BACoord.xlsx", {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'});
    EXPECT_EQ(object.ReadRegionCentres(84), nullptr);
    EXPECT_EQ(messages.messages.size(), 2u);
}
