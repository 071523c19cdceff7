// The study-folder scanners on folders the tests make: subject order by the number after the last
// lowercase "b", the images of a subject folder by prefix, and numbered volumes with their atlas
// images; tables grow past their old capacities and keep long paths.

#include "batch/StudyFolders.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "../temp_folder.h"

namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& file) { WriteFileBytes(file, {}); }

std::vector<std::string> FolderNames(const std::vector<FOLDERINFOPAR>& folders) {
    std::vector<std::string> names;
    for (const auto& folder : folders) names.push_back(folder.folderPath.filename().string());
    return names;
}

std::string Name(const fs::path& path) { return path.filename().string(); }

}  // namespace

TEST(StudyFolders, SubjectNumbersFollowTheLastLowercaseB) {
    const struct {
        const char* path;
        int32_t number;
    } cases[] = {
        {"D:\\Study\\Sub12", 12}, {"D:\\Study\\Sub07_rest", 7}, {"D:\\Study\\Subject12", 0}, {"D:\\lab\\S12", 0},
        {"/data/Sub-3", -3},      {"/data/Sub 7", 7},           {"/DATA/SUB2", 0},           {"/lab/SUB2", 0},
        {"/x/Sub99999999999", INT32_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(c.number, SubjectNumberOf(c.path)) << c.path;
}

TEST(StudyFolders, SubjectFoldersAreOrderedBySubjectNumber) {
    TempFolder study;
    ASSERT_EQ(std::string::npos, study.Path().string().find('b')) << "the test needs a path without a lowercase b";
    for (const char* name : {"Sub10", "Sub2", "Sub1"}) fs::create_directory(study.Path() / name);
    Touch(study.Path() / "Sub5.txt");  // a plain file is no subject
    const auto folders = ListSubjectFolders(study.Path());
    EXPECT_EQ((std::vector<std::string>{"Sub1", "Sub2", "Sub10"}), FolderNames(folders));
    EXPECT_EQ(10, folders[2].nNumber);
    EXPECT_EQ(study.Path() / "Sub10", folders[2].folderPath);

    // SUB2 has no lowercase b and the path above it none either: number 0, first.
    TempFolder mixed;
    for (const char* name : {"Sub1", "SUB2"}) fs::create_directory(mixed.Path() / name);
    EXPECT_EQ((std::vector<std::string>{"SUB2", "Sub1"}), FolderNames(ListSubjectFolders(mixed.Path())));

    // Listed as 2, 2', 1 (by name), the exchange sort gives 1, 2', 2: equal numbers are never
    // exchanged with each other directly.
    TempFolder equal;
    for (const char* name : {"Asub2", "Bsub2", "Csub1"}) fs::create_directory(equal.Path() / name);
    EXPECT_EQ((std::vector<std::string>{"Csub1", "Bsub2", "Asub2"}), FolderNames(ListSubjectFolders(equal.Path())));

    EXPECT_TRUE(ListSubjectFolders(study.Path() / "missing").empty());
}

TEST(StudyFolders, SubjectImagesFillTheirSlotsAndAreNeverLeftOverFromAnotherFolder) {
    TempFolder study;
    const fs::path first = study.Path() / "Sub1", second = study.Path() / "Sub2", pair = study.Path() / "Sub3";
    for (const auto& folder : {first, second, pair}) fs::create_directory(folder);
    for (const char* name : {"WAAL.nii", "WBA.nii", "W4D_rest.nii", "notes.txt", "W4", "wba.nii"})
        Touch(first / name);
    FileTable table = FindSubjectImages(first);
    EXPECT_EQ(3, table.count);
    ASSERT_EQ(1u, table.entries.size());
    EXPECT_EQ(first / "WAAL.nii", table.entries[0].slotPath[0]);
    EXPECT_EQ(first / "WBA.nii", table.entries[0].slotPath[1]);
    EXPECT_EQ(first / "W4D_rest.nii", table.entries[0].slotPath[2]);

    // Sub2 has only its series: the label slots are empty, not Sub1's labels.
    Touch(second / "W4D.nii");
    table = FindSubjectImages(second);
    EXPECT_EQ(1, table.count);
    EXPECT_TRUE(table.entries[0].slotPath[0].empty());
    EXPECT_TRUE(table.entries[0].slotPath[1].empty());
    EXPECT_EQ(second / "W4D.nii", table.entries[0].slotPath[2]);

    // A header and its image: both count, the one listed last stays.
    Touch(pair / "WBA.hdr");
    Touch(pair / "WBA.img");
    table = FindSubjectImages(pair);
    EXPECT_EQ(2, table.count);
    EXPECT_EQ(pair / "WBA.img", table.entries[0].slotPath[1]);
}

TEST(StudyFolders, FolderVolumesAreNumberedAndTheMaskGoesToItsSlot) {
    TempFolder folder;
    char name[32];
    for (int v = 240; v >= 1; --v) {
        std::snprintf(name, sizeof name, "run_%03d.nii", v);
        Touch(folder.Path() / name);
    }
    Touch(folder.Path() / "WBA_mask.nii");
    FileTable table = ListFolderVolumes(folder.Path());
    ASSERT_EQ(240, table.count);
    for (int v = 0; v < 240; ++v) {
        std::snprintf(name, sizeof name, "run_%03d.nii", v + 1);
        EXPECT_EQ(v + 1, table.entries[v].nNumber);
        EXPECT_EQ(name, Name(table.entries[v].slotPath[2]));
    }
    EXPECT_EQ(folder.Path() / "WBA_mask.nii", table.entries[0].slotPath[1]);

    // A header and its image share a number: one volume, the header. Short names (WBA.nii, aal.nii,
    // a.nii) are tested only at positions they have.
    TempFolder pairs;
    for (const char* file : {"vol_001.hdr", "vol_001.img", "vol_002.hdr", "vol_002.img", "WBA.nii", "aal.nii",
                             "WAAL.nii"})
        Touch(pairs.Path() / file);
    table = ListFolderVolumes(pairs.Path());
    ASSERT_EQ(2, table.count);
    EXPECT_EQ("vol_001.hdr", Name(table.entries[0].slotPath[2]));
    EXPECT_EQ("vol_002.hdr", Name(table.entries[1].slotPath[2]));
    EXPECT_EQ("WBA.nii", Name(table.entries[0].slotPath[1]));
    EXPECT_EQ("aal.nii", Name(table.entries[1].slotPath[1]));
    EXPECT_EQ("WAAL.nii", Name(table.entries[2].slotPath[1]));

    // Without "_": the digits of the whole name for the first volume, of the stem for the others.
    TempFolder plain;
    for (const char* file : {"a.nii", "vol12.nii", "vol3.nii"}) Touch(plain.Path() / file);
    table = ListFolderVolumes(plain.Path());
    ASSERT_EQ(3, table.count);
    EXPECT_EQ((std::vector<int32_t>{0, 3, 12}),
              (std::vector<int32_t>{table.entries[0].nNumber, table.entries[1].nNumber, table.entries[2].nNumber}));
    EXPECT_EQ("a.nii", Name(table.entries[0].slotPath[2]));
    EXPECT_TRUE(table.entries[0].slotPath[1].empty());  // no atlas image in this folder
}

TEST(StudyFolders, NumberedVolumesTablesGrowPastTheirOldCapacity) {
    TempFolder folder;
    char name[32];
    for (int v = 1; v <= 300; ++v) Touch(folder.Path() / (std::to_string(v) + ".nii"));
    Touch(folder.Path() / "s12.nii");  // reads as 0
    FileTable table = ListNumberedVolumes(folder.Path());
    ASSERT_EQ(301, table.count);
    EXPECT_EQ(0, table.entries[0].nNumber);
    EXPECT_EQ("s12.nii", Name(table.entries[0].slotPath[2]));
    for (int v = 1; v <= 300; ++v) EXPECT_EQ(v, table.entries[v].nNumber);
    EXPECT_EQ("300.nii", Name(table.entries[300].slotPath[2]));

    // More than a thousand volumes and subject folders.
    TempFolder many;
    for (int v = 1; v <= 1100; ++v) {
        std::snprintf(name, sizeof name, "vol%04d.nii", v);
        Touch(many.Path() / name);
    }
    EXPECT_EQ(1100, ListFolderVolumes(many.Path()).count);
    TempFolder study;
    for (int s = 1; s <= 1005; ++s) fs::create_directory(study.Path() / ("Sub" + std::to_string(s)));
    const auto folders = ListSubjectFolders(study.Path());
    ASSERT_EQ(1005u, folders.size());
    EXPECT_EQ(1005, folders.back().nNumber);
}

TEST(StudyFolders, PathsLongerThanTheOldSlotsAreKeptWhole) {
    TempFolder root;
    const fs::path deep = root.Path() / std::string(200, 'x') / std::string(200, 'y') / "Sub1";
    fs::create_directories(deep);
    Touch(deep / "W4D_series.nii");
    const FileTable table = FindSubjectImages(deep);
    EXPECT_EQ(deep / "W4D_series.nii", table.entries[0].slotPath[2]);
    EXPECT_GT(table.entries[0].slotPath[2].string().size(), 400u);
    EXPECT_EQ(deep, ListSubjectFolders(deep.parent_path())[0].folderPath);
}
