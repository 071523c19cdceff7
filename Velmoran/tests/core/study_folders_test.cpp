// The study-folder scanners on folders the tests make: subject order as the folders' own names
// read, the take-out's own folders passed over, the images of a subject folder by prefix, and
// numbered volumes with their atlas images; tables grow with what they find and keep long paths.

#include "core/StudyFolders.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>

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

// The folders of a study are listed in the order their own names read: left to right, case folded,
// digit runs by value, then by the bytes. The parent's name ("lab2b5", digits among letters) changes
// nothing.
TEST(StudyFolders, SubjectFoldersAreOrderedAsTheirOwnNamesRead) {
    const struct {
        std::vector<std::string> made;  // in the order they are made
        std::vector<std::string> listed;
    } cases[] = {
        {{"Subject10", "Subject2", "Subject1"}, {"Subject1", "Subject2", "Subject10"}},
        {{"P10", "P2", "P1"}, {"P1", "P2", "P10"}},
        {{"patient_12", "patient_2"}, {"patient_2", "patient_12"}},
        {{"S12", "S2", "S10", "S1"}, {"S1", "S2", "S10", "S12"}},
        {{"012", "001", "010", "002"}, {"001", "002", "010", "012"}},
        {{"SUB2", "Sub1"}, {"Sub1", "SUB2"}},
        // Folders named by group run group by group, each in its numbers' order.
        {{"PT03", "HC02", "PT01", "HC03", "PT02", "HC01"}, {"HC01", "HC02", "HC03", "PT01", "PT02", "PT03"}},
        {{"patient_1", "control_10", "patient_3", "control_2", "control_1"},
         {"control_1", "control_2", "control_10", "patient_1", "patient_3"}},
        {{"P02", "C02", "P01", "C01"}, {"C01", "C02", "P01", "P02"}},
        {{"sub-PT01", "sub-HC02", "sub-PT02", "sub-HC01"}, {"sub-HC01", "sub-HC02", "sub-PT01", "sub-PT02"}},
        {{"pre_02", "post_01", "pre_01", "post_02"}, {"post_01", "post_02", "pre_01", "pre_02"}},
        {{"Csub1", "Bsub2", "Asub2"}, {"Asub2", "Bsub2", "Csub1"}},
        {{"2020_S01", "2019_S10", "2019_S03"}, {"2019_S03", "2019_S10", "2020_S01"}},
        // Case folded: a group spelled in either case stays one group.
        {{"pt01", "HC02", "hc01", "PT02"}, {"hc01", "HC02", "pt01", "PT02"}},
        // Spellings mixed within one study: each character as read, a dash before any digit.
        {{"Sub10", "Sub07_rest", "sub-03", "Sub1"}, {"sub-03", "Sub1", "Sub07_rest", "Sub10"}},
        // Names without digits read as any other.
        {{"gamma", "Sub1", "beta", "Alpha"}, {"Alpha", "beta", "gamma", "Sub1"}},
        {{"zeta", "Sub1", "Alpha"}, {"Alpha", "Sub1", "zeta"}},
        // Digit runs equal in value: the rest of the name as read, then the bytes.
        {{"S2_run10", "S2_run2"}, {"S2_run2", "S2_run10"}},
        {{"sub1", "Sub1", "Sub01"}, {"Sub01", "Sub1", "sub1"}},
        // Digit runs longer than any integer still go by value.
        {{"S100000000000000000000", "S099999999999999999999", "S3"},
         {"S3", "S099999999999999999999", "S100000000000000000000"}},
    };
    for (const auto& c : cases) {
        for (const char* parent : {"study", "lab2b5"}) {
            TempFolder root;
            const fs::path study = root.Path() / parent;
            for (const std::string& name : c.made) fs::create_directories(study / name);
            EXPECT_EQ(c.listed, FolderNames(ListSubjectFolders(study))) << parent << "/" << c.made.front();
        }
    }
}

TEST(StudyFolders, SubjectFoldersAreListedWithTheirPaths) {
    TempFolder study;
    for (const char* name : {"Sub10", "Sub2", "Sub1"}) fs::create_directory(study.Path() / name);
    Touch(study.Path() / "Sub5.txt");  // a plain file is no subject
    const auto folders = ListSubjectFolders(study.Path());
    EXPECT_EQ((std::vector<std::string>{"Sub1", "Sub2", "Sub10"}), FolderNames(folders));
    EXPECT_EQ(study.Path() / "Sub10", folders[2].folderPath);
    EXPECT_TRUE(ListSubjectFolders(study.Path() / "missing").empty());
}

// A dash before the digits is no minus sign: sub-01 comes first. It is a character as read, so a
// folder spelled with an underscore follows the dashed ones ("-" before "_").
TEST(StudyFolders, DashedSubjectFoldersAreOrderedAsTheirNamesCount) {
    TempFolder study;
    for (const char* name : {"sub-10", "sub-02", "sub_03", "sub-01"}) fs::create_directory(study.Path() / name);
    const auto folders = ListSubjectFolders(study.Path());
    EXPECT_EQ((std::vector<std::string>{"sub-01", "sub-02", "sub-10", "sub_03"}), FolderNames(folders));
}

// The folders a take-out makes inside a fixed folder hold an earlier study's subjects: no subject
// of this one, whoever lists the folder.
TEST(StudyFolders, TheTakeOutsOwnFoldersAreNoSubjects) {
    TempFolder study;
    for (const char* name : {"Sub1", "Sub2", ".TakenOut/earlier run/Sub1", ".TakingOut/Sub3"})
        fs::create_directories(study.Path() / name);
    EXPECT_EQ((std::vector<std::string>{"Sub1", "Sub2"}), FolderNames(ListSubjectFolders(study.Path())));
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
    EXPECT_EQ(first / "WAAL.nii", table.SubjectAalLabels());
    EXPECT_EQ(first / "WBA.nii", table.SubjectBrodmannLabels());
    EXPECT_EQ(first / "W4D_rest.nii", table.SubjectFourDSeries());

    // Sub2 has only its series: the label slots are empty, not Sub1's labels.
    Touch(second / "W4D.nii");
    table = FindSubjectImages(second);
    EXPECT_EQ(1, table.count);
    EXPECT_TRUE(table.SubjectAalLabels().empty());
    EXPECT_TRUE(table.SubjectBrodmannLabels().empty());
    EXPECT_EQ(second / "W4D.nii", table.SubjectFourDSeries());

    // A header and its image: both count, the one listed last stays.
    Touch(pair / "WBA.hdr");
    Touch(pair / "WBA.img");
    table = FindSubjectImages(pair);
    EXPECT_EQ(2, table.count);
    EXPECT_EQ(pair / "WBA.img", table.SubjectBrodmannLabels());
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
        EXPECT_EQ(name, Name(table.ListedFile(v)));
    }
    EXPECT_EQ(folder.Path() / "WBA_mask.nii", table.BrodmannAtlas());

    // A header and its image share a number: one volume, the header. Short names (WBA.nii, aal.nii,
    // a.nii) are tested only at positions they have.
    TempFolder pairs;
    for (const char* file : {"vol_001.hdr", "vol_001.img", "vol_002.hdr", "vol_002.img", "WBA.nii", "aal.nii",
                             "WAAL.nii"})
        Touch(pairs.Path() / file);
    table = ListFolderVolumes(pairs.Path());
    ASSERT_EQ(2, table.count);
    EXPECT_EQ("vol_001.hdr", Name(table.ListedFile(0)));
    EXPECT_EQ("vol_002.hdr", Name(table.ListedFile(1)));
    EXPECT_EQ("WBA.nii", Name(table.BrodmannAtlas()));
    EXPECT_EQ("aal.nii", Name(table.AalAtlas()));
    EXPECT_EQ("WAAL.nii", Name(table.WarpedAalAtlas()));

    // Without "_": the digits of the whole name for the first volume, of the stem for the others.
    TempFolder plain;
    for (const char* file : {"a.nii", "vol12.nii", "vol3.nii"}) Touch(plain.Path() / file);
    table = ListFolderVolumes(plain.Path());
    ASSERT_EQ(3, table.count);
    EXPECT_EQ((std::vector<int32_t>{0, 3, 12}),
              (std::vector<int32_t>{table.entries[0].nNumber, table.entries[1].nNumber, table.entries[2].nNumber}));
    EXPECT_EQ("a.nii", Name(table.ListedFile(0)));
    EXPECT_TRUE(table.BrodmannAtlas().empty());  // no atlas image in this folder
}

TEST(StudyFolders, FolderVolumesPassOverFilesThatAreNoVolumes) {
    // A subject folder after the atlas warp: its warped atlas, the segmentation parameters and the
    // motion text lie beside the volumes and the atlas images, and none of them is a volume.
    TempFolder folder;
    for (const char* file : {"rest_001.nii", "rest_002.NII", "rest_003.nii.gz", "Waal.nii", "T1_seg_sn.mat",
                             "rp_rest.txt", "WBA.nii", "aal.nii"})
        Touch(folder.Path() / file);
    const FileTable table = ListFolderVolumes(folder.Path());
    ASSERT_EQ(3, table.count);
    EXPECT_EQ("rest_001.nii", Name(table.ListedFile(0)));
    EXPECT_EQ("rest_002.NII", Name(table.ListedFile(1)));
    EXPECT_EQ("rest_003.nii.gz", Name(table.ListedFile(2)));
    EXPECT_EQ("WBA.nii", Name(table.BrodmannAtlas()));
    EXPECT_EQ("aal.nii", Name(table.AalAtlas()));
    EXPECT_TRUE(table.WarpedAalAtlas().empty());  // Waal.nii is not the "WAA" atlas either
    // The two volumes no batch reads as a time point are noted for the batch to name.
    EXPECT_EQ((std::vector<fs::path>{folder.Path() / "rest_002.NII", folder.Path() / "rest_003.nii.gz"}),
              table.notTimePoints);

    // A compressed copy beside a volume of the same number is not listed (its number is taken), but
    // noted all the same: a batch never passes it over.
    TempFolder copies;
    for (const char* file : {"rest_001.nii", "rest_002.nii", "rest_002.nii.gz", "WBA.NII.gz"})
        Touch(copies.Path() / file);
    const FileTable copied = ListFolderVolumes(copies.Path());
    EXPECT_EQ((std::vector<std::string>{"rest_001.nii", "rest_002.nii"}), (std::vector<std::string>{
        Name(copied.ListedFile(0)), Name(copied.ListedFile(1))}));
    EXPECT_EQ(2, copied.count);
    EXPECT_EQ((std::vector<fs::path>{copies.Path() / "rest_002.nii.gz"}), copied.notTimePoints);
    EXPECT_EQ("rest_002.nii.gz is an image 3D to 4D cannot read as a time point (it reads uncompressed .nii and "
              ".hdr/.img files, named in lower case), and the series is not built without it: decompress or rename "
              "it, or move it out of the folder",
              copied.NotTimePointsProblem("3D to 4D"));
    EXPECT_EQ("", ListFolderVolumes(folder.Path() / "missing").NotTimePointsProblem("3D to 4D"));
}

TEST(StudyFolders, NumberedVolumesTablesGrowWithWhatTheyFind) {
    TempFolder folder;
    char name[32];
    for (int v = 1; v <= 300; ++v) Touch(folder.Path() / (std::to_string(v) + ".nii"));
    Touch(folder.Path() / "s12.nii");  // reads as 0, listed where its name reads: after the digits
    FileTable table = ListNumberedVolumes(folder.Path());
    ASSERT_EQ(301, table.count);
    for (int v = 1; v <= 300; ++v) EXPECT_EQ(v, table.entries[v - 1].nNumber);
    EXPECT_EQ("300.nii", Name(table.ListedFile(299)));
    EXPECT_EQ(0, table.entries[300].nNumber);
    EXPECT_EQ("s12.nii", Name(table.ListedFile(300)));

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
    EXPECT_EQ("Sub1005", Name(folders.back().folderPath));
}

TEST(StudyFolders, LongPathsAreKeptWhole) {
    TempFolder root;
    const fs::path deep = root.Path() / std::string(200, 'x') / std::string(200, 'y') / "Sub1";
    fs::create_directories(deep);
    Touch(deep / "W4D_series.nii");
    const FileTable table = FindSubjectImages(deep);
    EXPECT_EQ(deep / "W4D_series.nii", table.SubjectFourDSeries());
    EXPECT_GT(table.SubjectFourDSeries().string().size(), 400u);
    EXPECT_EQ(deep, ListSubjectFolders(deep.parent_path())[0].folderPath);
}

namespace {

// Makes a folder holding empty files of these names.
fs::path FolderWith(const TempFolder& root, const std::string& sub, const std::vector<std::string>& names) {
    const fs::path folder = root.Path() / sub;
    fs::create_directories(folder);
    for (const auto& name : names) Touch(folder / name);
    return folder;
}

std::vector<std::string> Listed(const FileTable& table) {
    std::vector<std::string> names;
    for (int i = 0; i < table.count; ++i) names.push_back(Name(table.ListedFile(i)));
    return names;
}

}  // namespace

TEST(FileScanners, ListingScannersListWhatTheirNameRulesAccept) {
    TempFolder root;
    using Scanner = FileTable (*)(const fs::path&);
    const struct {
        const char* what;
        Scanner scan;
        std::vector<std::string> files;
        std::vector<std::string> listed;
    } cases[] = {
        // A .hdr/.img pair is one volume: rest_02.img is not listed beside its header; the series'
        // reference rest_01.hdr goes to its own slot (checked below).
        {"series", ListSeriesFiles, {"rest_01.hdr", "rest_01.img", "rest_02.hdr", "rest_02.img", "rest_02.nii", "x.txt"},
         {"rest_02.hdr", "rest_02.nii"}},
        {"aal", ScanAALFiles, {"aal.nii", "aal.img", "AAL.nii", "aa.nii"}, {"aal.img", "aal.nii"}},
        {"first volume", ScanFirstVolumeFiles, {"rest01.nii", "rest01.hdr", "rest02.nii"}, {"rest01.hdr", "rest01.nii"}},
        {"first series", ScanFirstSeriesFiles, {"r_01.nii", "r_02.nii", "r01.nii"}, {"r_01.nii"}},
        {"seg_sn", ScanSegSnMatFiles, {"xseg_sn.mat", "x_sn.mat", "xseg_sn.nii"}, {"xseg_sn.mat"}},
        {"all", ListFolderFiles, {"b.txt", "A.nii"}, {"A.nii", "b.txt"}},
        // a2_000 is numbered 0 like "nothing listed yet" and skipped; a2_001.img follows its header
        // with the same number and is skipped; the rest come out by number.
        {"a2", ScanA2Files, {"a2_000.nii", "a2_001.hdr", "a2_001.img", "a2_010.nii", "a2_002.nii", "b2_003.nii"},
         {"a2_001.hdr", "a2_002.nii", "a2_010.nii"}},
    };
    for (const auto& c : cases) {
        const fs::path folder = FolderWith(root, c.what, c.files);
        EXPECT_EQ(c.listed, Listed(c.scan(folder))) << c.what;
    }
    const FileTable series = ListSeriesFiles(root.Path() / "series");
    EXPECT_EQ(root.Path() / "series" / "rest_01.hdr", series.ReferenceHeader());
    EXPECT_EQ(2, ScanA2Files(root.Path() / "a2").entries[1].nNumber);
    // A missing folder lists nothing and leaves every slot empty.
    const FileTable none = ListSeriesFiles(root.Path() / "missing");
    EXPECT_EQ(0, none.count);
    EXPECT_TRUE(none.ReferenceHeader().empty());
}

// Every scanner of a subject's volumes lists a series in the order of its numbers, however they are
// padded: swr_1 .. swr_16 as swr_001 .. swr_016, swr_999 before swr_1000, a .hdr/.img pair once.
TEST(FileScanners, EveryVolumeScannerListsASeriesInTheOrderOfItsNumbersHoweverPadded) {
    const struct {
        const char* what;
        std::string stem;
        std::function<FileTable(const fs::path&)> scan;
    } scanners[] = {
        {"ListFolderVolumes", "swr_", [](const fs::path& f) { return ListFolderVolumes(f); }},
        {"ListFilesByPrefixes", "swr_",
         [](const fs::path& f) { return ListFilesByPrefixes(f, "swr_", "Brai", "c1rc", "c3rc", "rp_W"); }},
        {"ListFilesByShortPrefixes", "Dswr_",
         [](const fs::path& f) { return ListFilesByShortPrefixes(f, "Dswr", "c2rw", "c3rw", "rp_a"); }},
        {"ListPrefixedImages", "FPre_", [](const fs::path& f) { return ListPrefixedImages(f, "FPre", "MPre"); }},
        {"ListSeriesFiles", "swr_", [](const fs::path& f) { return ListSeriesFiles(f); }},
        {"ListNormalisationFiles", "Cswr_", [](const fs::path& f) { return ListNormalisationFiles(f); }},
        {"ScanA2Files", "a2_", [](const fs::path& f) { return ScanA2Files(f); }},
    };
    const auto padded = [](int n, size_t width) {
        const std::string digits = std::to_string(n);
        return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
    };
    std::vector<int> sixteen, twelve;
    for (int n = 1; n <= 16; ++n) sixteen.push_back(n);
    for (int n = 1; n <= 12; ++n) twelve.push_back(n);
    const struct {
        const char* what;
        std::vector<int> numbers;
        std::function<std::string(int)> digits;
        std::vector<std::string> extensions;
    } namings[] = {
        {"without zeros", sixteen, [](int n) { return std::to_string(n); }, {".nii"}},
        {"three digits", sixteen, [&](int n) { return padded(n, 3); }, {".nii"}},
        {"mixed", sixteen, [&](int n) { return n % 2 == 1 ? std::to_string(n) : padded(n, n % 4 == 0 ? 4 : 3); },
         {".nii"}},
        {"past 999", {998, 999, 1000, 1001}, [](int n) { return std::to_string(n); }, {".nii"}},
        {"pairs without zeros", twelve, [](int n) { return std::to_string(n); }, {".hdr", ".img"}},
    };
    // The number a listed name ends in, before its extension.
    const auto numberOf = [](const fs::path& file) {
        const std::string base = file.stem().string();
        size_t digits = base.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(base[digits - 1])) != 0) --digits;
        return digits == base.size() ? -1 : std::stoi(base.substr(digits));
    };
    for (const auto& scanner : scanners) {
        for (const auto& naming : namings) {
            SCOPED_TRACE(std::string(scanner.what) + ", " + naming.what);
            TempFolder root;
            std::vector<std::string> names;
            for (auto n = naming.numbers.rbegin(); n != naming.numbers.rend(); ++n)
                for (const std::string& extension : naming.extensions)
                    names.push_back(scanner.stem + naming.digits(*n) + extension);
            const FileTable table = scanner.scan(FolderWith(root, "Sub01", names));
            std::vector<int> listed;
            for (int i = 0; i < table.count; ++i) listed.push_back(numberOf(table.ListedFile(static_cast<size_t>(i))));
            EXPECT_EQ(naming.numbers, listed);
        }
    }
}

TEST(FileScanners, PrefixScannersListTheSeriesOnceAndNameTheirSingleFiles) {
    TempFolder root;
    const fs::path folder = FolderWith(root, "Sub1",
                                       {"DrrW0001.hdr", "DrrW0001.img", "DrrW0002.nii", "Brain.img", "c2rcA.nii",
                                        "c3rcA.nii", "rp_Wrest.txt", "DrrX.nii"});
    FileTable table = ListFilesByPrefixes(folder, "DrrW", "Brai", "c2rc", "c3rc", "rp_W");
    EXPECT_EQ((std::vector<std::string>{"DrrW0001.img", "DrrW0002.nii"}), Listed(table));
    EXPECT_EQ("Brain.img", Name(table.MaskImage()));
    EXPECT_EQ("c2rcA.nii", Name(table.FirstSegment()));
    EXPECT_EQ("c3rcA.nii", Name(table.SecondSegment()));
    EXPECT_EQ("rp_Wrest.txt", Name(table.MotionFile()));

    // Two characters count: "Dswr" lists every name beginning "Ds"; "rp_a" finds rp_W....
    const fs::path sub2 = FolderWith(root, "Sub2",
                                     {"Dsw001.hdr", "Dsw001.img", "Dsx002.nii", "c2w.nii", "c3w.nii", "rp_W.txt", "x.nii"});
    table = ListFilesByShortPrefixes(sub2, "Dswr", "c2rw", "c3rw", "rp_a");
    EXPECT_EQ((std::vector<std::string>{"Dsw001.img", "Dsx002.nii"}), Listed(table));
    EXPECT_TRUE(table.MaskImage().empty());
    EXPECT_EQ("c2w.nii", Name(table.FirstSegment()));
    EXPECT_EQ("rp_W.txt", Name(table.MotionFile()));

    const fs::path sub3 = FolderWith(root, "Sub3", {"ser1.nii", "ser2.img", "ser3.hdr", "mask.img"});
    table = ListPrefixedImages(sub3, "ser", "mask");
    EXPECT_EQ((std::vector<std::string>{"ser1.nii", "ser3.hdr"}), Listed(table));
    EXPECT_EQ("mask.img", Name(table.MaskImage()));
}

TEST(FileScanners, FixedSlotScannersKeepTheLastMatchInNameOrder) {
    TempFolder root;
    const fs::path folder = FolderWith(root, "Sub1", {"W4D_a.nii", "W4D_b.nii", "W4", "w4d.nii"});
    FileTable table = FindSeriesImage(folder);
    EXPECT_EQ(2, table.count);
    EXPECT_EQ("W4D_b.nii", Name(table.SeriesImage()));
    table = ScanW4DSeries(folder);
    EXPECT_EQ(0, table.count);
    EXPECT_EQ("W4D_b.nii", Name(table.SeriesImage()));

    const fs::path grey = FolderWith(root, "grey", {"c1w.nii", "c2w.nii", "c3w.nii", "WBA.nii", "WAAL.nii"});
    table = ScanGrayMatterFiles(grey);
    EXPECT_EQ("c1w.nii", Name(table.Segment(1)));
    EXPECT_EQ("c3w.nii", Name(table.Segment(3)));
    EXPECT_EQ("WBA.nii", Name(table.BrodmannAtlas()));
    EXPECT_EQ("WAAL.nii", Name(table.GreyMatterAalAtlas()));

    const fs::path segments = FolderWith(root, "seg", {"c1rxA.nii", "c2rxA.nii", "c3rxB.nii", "WBAMask.nii", "WBA.nii"});
    table = ScanCovariateSegments(segments);
    EXPECT_EQ("c1rxA.nii", Name(table.Segment(1)));
    EXPECT_TRUE(table.Segment(3).empty());
    EXPECT_EQ("WBAMask.nii", Name(table.BrodmannAtlas()));
    EXPECT_EQ("WBAMask.nii", Name(ScanWhiteMatterFiles(segments).BrodmannAtlas()));

    const fs::path norm = FolderWith(root, "norm", {"x_sn.mat", "rrWref.nii", "C001.nii", "C001.img", "D001.nii"});
    table = ListNormalisationFiles(norm);
    EXPECT_EQ((std::vector<std::string>{"C001.nii"}), Listed(table));
    EXPECT_EQ("x_sn.mat", Name(table.NormalisationParameters()));
    EXPECT_EQ("rrWref.nii", Name(table.NormalisationReference()));
}

// A single named file a reader takes by the beginning of its name (or a fixed place in it) is one
// file: where more than one matches (an earlier run's, a copy, an editor's backup, a segment of
// another space beside the normalised one), the reader refuses the subject naming them all, never
// taking the last. A ".hdr" and its ".img" are one file; a slot the reader does not read never counts.
TEST(FileScanners, ASingleNamedFileThatMoreThanOneFileMatchesIsRefusedNamingThemAll) {
    const std::string tail = " is read and no name tells which is the subject's, so none is taken: keep the "
                             "subject's own and move the others (an earlier run's file, a copy, an editor's backup) "
                             "out of the folder, then run again";
    const auto one = [&](const std::string& crowded) { return crowded + ", where one such file" + tail; };
    const auto each = [&](const std::string& crowded) { return crowded + ", where one file of each" + tail; };
    // Cov Out's files (two characters of each prefix count) and the regressions' (four).
    const auto covOut = [](const fs::path& folder) {
        const FileTable t = ListFilesByShortPrefixes(folder, "Dswr", "c2rw", "c3rw", "rp_a");
        return t.SeveralFilesProblem({t.FirstSegment(), t.SecondSegment(), t.MotionFile()});
    };
    const auto regression = [](const fs::path& folder) {
        const FileTable t = ListFilesByPrefixes(folder, "DrrW", "Brai", "c2rc", "c3rc", "rp_W");
        return t.SeveralFilesProblem({t.MaskImage(), t.FirstSegment(), t.SecondSegment(), t.MotionFile()});
    };
    const auto masking = [](const fs::path& folder) {  // reads the mask alone
        const FileTable t = ListFilesByPrefixes(folder, "DrrW", "Brai", "c1rc", "c3rc", "rp_W");
        return t.SeveralFilesProblem({t.MaskImage()});
    };
    const auto brodmannLabels = [](const fs::path& folder) {
        const FileTable t = FindSubjectImages(folder);
        return t.SeveralFilesProblem({t.SubjectBrodmannLabels()});
    };
    const auto aalLabels = [](const fs::path& folder) {
        const FileTable t = FindSubjectImages(folder);
        return t.SeveralFilesProblem({t.SubjectAalLabels()});
    };
    const auto atlases = [](const fs::path& folder) {
        const FileTable t = ListFolderVolumes(folder);
        return t.SeveralFilesProblem({t.BrodmannAtlas(), t.AalAtlas()});
    };
    const auto normalisation = [](const fs::path& folder) {
        const FileTable t = ListNormalisationFiles(folder);
        return t.SeveralFilesProblem({t.NormalisationParameters(), t.NormalisationReference()});
    };
    const auto reference = [](const fs::path& folder) {
        const FileTable t = ListSeriesFiles(folder);
        return t.SeveralFilesProblem({t.ReferenceHeader()});
    };
    const auto maskMeans = [](const fs::path& folder) {
        const FileTable t = ScanCovariateSegments(folder);
        return t.SeveralFilesProblem({t.Segment(1), t.Segment(2), t.Segment(3)});
    };
    const auto greyMatter = [](const fs::path& folder) {
        const FileTable t = ScanGrayMatterFiles(folder);
        return t.SeveralFilesProblem({t.TissueMap(), t.BrodmannAtlas()});
    };
    const auto seriesMask = [](const fs::path& folder) {
        const FileTable t = ListPrefixedImages(folder, "FPre", "MPre");
        return t.SeveralFilesProblem({t.MaskImage()});
    };
    const struct {
        const char* what;
        std::function<std::string(const fs::path&)> refusal;
        std::vector<std::string> files;
        std::string expected;
    } cases[] = {
        {"one of each", covOut, {"Dswr_001.nii", "Dswr_002.nii", "c2rwT1.nii", "c3rwT1.nii", "rp_aswr.txt"}, ""},
        {"two motion tables", covOut, {"Dswr_001.nii", "c2rwT1.nii", "c3rwT1.nii", "rp_aswr.txt", "rp_aswr_old.txt"},
         one("2 files begin with rp (rp_aswr.txt and rp_aswr_old.txt)")},
        {"an editor's backup", covOut, {"c2rwT1.nii", "c3rwT1.nii", "rp_aswr.txt", "rp_aswr.txt~"},
         one("2 files begin with rp (rp_aswr.txt and rp_aswr.txt~)")},
        {"a second segment", covOut, {"c2rwT1.nii", "c2rwT1_old.nii", "c3rwT1.nii", "rp_aswr.txt"},
         one("2 files begin with c2 (c2rwT1.nii and c2rwT1_old.nii)")},
        {"a native-space segment", covOut, {"c2T1.nii", "c2rwT1.nii", "c3rwT1.nii", "rp_aswr.txt"},
         one("2 files begin with c2 (c2rwT1.nii and c2T1.nii)")},
        {"three of one, two of another", covOut,
         {"c2rwT1.nii", "c3rwT1.nii", "c3rwT1_a.nii", "c3rwT1_b.nii", "rp_aswr.txt", "rp_aswr_old.txt"},
         each("3 files begin with c3 (c3rwT1.nii, c3rwT1_a.nii and c3rwT1_b.nii) and 2 files begin with rp "
              "(rp_aswr.txt and rp_aswr_old.txt)")},
        {"segments as .hdr/.img pairs", covOut,
         {"c2rwT1.hdr", "c2rwT1.img", "c3rwT1.hdr", "c3rwT1.img", "rp_aswr.txt"}, ""},
        {"a pair beside a one-file segment", covOut, {"c2rwT1.hdr", "c2rwT1.img", "c2rwT1.nii", "c3rwT1.nii"},
         one("2 files begin with c2 (c2rwT1.hdr and c2rwT1.nii)")},
        {"the regression's mask pair", regression, {"Brain.hdr", "Brain.img", "c2rcA.nii", "c3rcA.nii", "rp_Wa.txt"},
         ""},
        {"two masks", regression, {"Brain.img", "Brain_old.nii", "c2rcA.nii", "c3rcA.nii", "rp_Wa.txt"},
         one("2 files begin with Brai (Brain.img and Brain_old.nii)")},
        {"a slot not read", masking, {"Brain.nii", "c1rcA.nii", "c1rcA_old.nii", "rp_Wa.txt", "rp_Wa_old.txt"}, ""},
        {"WBA_old beside WBA", brodmannLabels, {"W4D01.nii", "WAAL.nii", "WBA.nii", "WBA_old.nii"},
         one("2 files begin with WBA (WBA.nii and WBA_old.nii)")},
        {"WBA as a pair beside its old one", brodmannLabels, {"WBA.hdr", "WBA.img", "WBA_old.nii"},
         one("2 files begin with WBA (WBA.hdr and WBA_old.nii)")},
        {"WBA as a pair", brodmannLabels, {"W4D01.nii", "WBA.hdr", "WBA.img"}, ""},
        {"the AAL labels read, the Brodmann ones not", aalLabels, {"WAAL.nii", "WBA.nii", "WBA_old.nii"}, ""},
        {"two AAL label volumes", aalLabels, {"WAAL.nii", "WAAL2.nii"},
         one("2 files begin with WAA (WAAL.nii and WAAL2.nii)")},
        {"two Brodmann atlases beside volumes", atlases, {"WBA.nii", "WBA_old.nii", "aal.nii", "rest_001.nii"},
         one("2 files begin with WBA (WBA.nii and WBA_old.nii)")},
        {"two AAL atlases", atlases, {"WBA.nii", "aal.nii", "aal_copy.nii"},
         one("2 files begin with aal (aal.nii and aal_copy.nii)")},
        {"two parameter files", normalisation, {"T1_sn.mat", "T1_old_sn.mat", "rrWref.nii", "C001.nii"},
         one("2 files end in _sn.mat (T1_old_sn.mat and T1_sn.mat)")},
        {"two references", normalisation, {"T1_sn.mat", "rrWref.hdr", "rrWref.img", "rrWref.nii"},
         one("2 files begin with rrW (rrWref.hdr and rrWref.nii)")},
        {"two reference headers", reference, {"arest_01.hdr", "rest_01.hdr", "rest_02.hdr"},
         one("2 files end in _01.hdr (arest_01.hdr and rest_01.hdr)")},
        {"two white-matter masks", maskMeans, {"c1rxA.nii", "c2rxA.nii", "c2rx_oldA.nii", "c3rxA.nii"},
         one("2 files begin with c2r and have A as their fifth character from the end (c2rxA.nii and c2rx_oldA.nii)")},
        {"two grey-matter maps", greyMatter, {"c1wT1.nii", "c1wT1_old.nii", "WBA.nii"},
         one("2 files begin with c1w (c1wT1.nii and c1wT1_old.nii)")},
        {"two series masks", seriesMask, {"FPre_001.nii", "MPre.nii", "MPre_old.nii"},
         one("2 files begin with MPre (MPre.nii and MPre_old.nii)")},
    };
    TempFolder root;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, c.refusal(FolderWith(root, c.what, c.files)));
    }
}

// Every scanner of a subject's volumes notes the images its rule takes for volumes that no batch
// reads as a time point, whether it lists them (the prefix scanners) or passes them over (the
// scanners of ".nii" and ".hdr" names), so the batch names them instead of building its series
// without them. Files its rule does not take for volumes are not noted.
TEST(FileScanners, VolumeScannersNoteTheImagesNoBatchReadsAsATimePoint) {
    TempFolder root;
    const struct {
        const char* what;
        std::function<FileTable(const fs::path&)> scan;
        std::vector<std::string> files;
        std::vector<std::string> noted;
        std::vector<std::string> seriesImages;  // every image the rule takes for a volume, pairs and repeats too
    } cases[] = {
        {"folder volumes", ListFolderVolumes,
         {"rest_001.nii", "rest_002.NII", "rest_003.nii.gz", "WBA.NII", "notes.txt"},
         {"rest_002.NII", "rest_003.nii.gz"},
         {"rest_001.nii", "rest_002.NII", "rest_003.nii.gz"}},
        {"two paddings", ListFolderVolumes, {"v_1.nii", "v_001.nii", "v_2.hdr", "v_2.img"}, {},
         {"v_001.nii", "v_1.nii", "v_2.hdr", "v_2.img"}},
        {"series", ListSeriesFiles,
         {"rest_01.hdr", "rest_01.img", "rest_02.nii", "rest_03.HDR", "rest_03.IMG", "rest_04.nii.gz", "x.txt"},
         {"rest_03.HDR", "rest_03.IMG", "rest_04.nii.gz"},
         {"rest_01.hdr", "rest_01.img", "rest_02.nii", "rest_03.HDR", "rest_03.IMG", "rest_04.nii.gz"}},
        {"normalisation", ListNormalisationFiles,
         {"x_sn.mat", "rrWref.nii", "C001.nii", "C002.Nii", "C003.hdr.gz", "D004.NII"}, {"C002.Nii", "C003.hdr.gz"},
         {"C001.nii", "C002.Nii", "C003.hdr.gz"}},
        {"prefixes",
         [](const fs::path& folder) { return ListFilesByPrefixes(folder, "DrrW", "Brai", "c2rc", "c3rc", "rp_W"); },
         {"DrrW0001.hdr", "DrrW0001.img", "DrrW0002.HDR", "DrrW0002.IMG", "DrrW0003.nii.gz", "Brain.NII", "rp_W.txt"},
         {"DrrW0002.HDR", "DrrW0002.IMG", "DrrW0003.nii.gz"},
         {"DrrW0001.hdr", "DrrW0001.img", "DrrW0002.HDR", "DrrW0002.IMG", "DrrW0003.nii.gz"}},
        {"short prefixes",
         [](const fs::path& folder) { return ListFilesByShortPrefixes(folder, "Dswr", "c2rw", "c3rw", "rp_a"); },
         {"Dsw001.nii", "Dsw002.NII", "c2w.nii.gz"}, {"Dsw002.NII"}, {"Dsw001.nii", "Dsw002.NII"}},
        {"prefixed images", [](const fs::path& folder) { return ListPrefixedImages(folder, "ser", "mask"); },
         {"ser1.nii", "ser2.nii.gz", "ser3.NII", "mask.NII", "other.NII"}, {"ser2.nii.gz", "ser3.NII"},
         {"ser1.nii", "ser2.nii.gz", "ser3.NII"}},
    };
    for (const auto& c : cases) {
        const fs::path folder = FolderWith(root, c.what, c.files);
        std::vector<std::string> noted;
        for (const fs::path& file : c.scan(folder).notTimePoints) noted.push_back(Name(file));
        EXPECT_EQ(c.noted, noted) << c.what;
        std::vector<std::string> images;
        for (const fs::path& file : c.scan(folder).seriesImages) images.push_back(Name(file));
        EXPECT_EQ(c.seriesImages, images) << c.what;
    }
    // The prefix scanner lists them all the same, by its own rule (a header in capitals is listed).
    EXPECT_EQ((std::vector<std::string>{"DrrW0001.img", "DrrW0002.HDR", "DrrW0002.IMG", "DrrW0003.nii.gz"}),
              Listed(ListFilesByPrefixes(root.Path() / "prefixes", "DrrW", "Brai", "c2rc", "c3rc", "rp_W")));
}

// A subject folder holds one series: the three scanners of the "W4D" series list every file that
// begins so, and more than one series among them (a header with its image is one) is refused by
// name, the fifth and later only counted.
TEST(FileScanners, MoreThanOneW4DSeriesInAFolderIsNamedBySeriesAndHeaderPairsAreOne) {
    const struct {
        const char* what;
        std::vector<std::string> files;
        const char* refusal;  // empty: one series or none
    } cases[] = {
        {"none", {"WBA.nii", "WAAL.nii"}, ""},
        {"one", {"W4D01.nii", "WBA.nii", "w4d02.nii"}, ""},
        {"a header and its image", {"W4D01.hdr", "W4D01.img", "WBA.nii"}, ""},
        {"a compressed header and its image", {"W4D01.hdr.gz", "W4D01.img.gz"}, ""},
        {"an earlier run's series beside the new one", {"W4D01.nii", "W4D02.nii", "WBA.nii"},
         "2 series files begin with W4D: W4D01.nii and W4D02.nii; one 4D series was expected"},
        {"a pair beside a one-file series", {"W4D01.hdr", "W4D01.img", "W4D02.nii"},
         "2 series files begin with W4D: W4D01.hdr and W4D02.nii; one 4D series was expected"},
        {"one name, two files", {"W4D01.nii", "W4D01.nii.gz"},
         "2 series files begin with W4D: W4D01.nii and W4D01.nii.gz; one 4D series was expected"},
        {"four", {"W4D01.nii", "W4D02.nii", "W4D03.nii", "W4D_notes.txt"},
         "4 series files begin with W4D: W4D01.nii, W4D02.nii, W4D03.nii and W4D_notes.txt; one 4D series was "
         "expected"},
        {"five", {"W4D01.nii", "W4D02.nii", "W4D03.nii", "W4D04.nii", "W4D05.nii"},
         "5 series files begin with W4D: W4D01.nii, W4D02.nii, W4D03.nii and 2 more; one 4D series was expected"},
    };
    TempFolder root;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = FolderWith(root, c.what, c.files);
        for (const FileTable& table : {FindSubjectImages(folder), FindSeriesImage(folder), ScanW4DSeries(folder)})
            EXPECT_EQ(c.refusal, table.MoreThanOneFourDSeries());
    }
    // The series export's own prefix, on the files it lists (headers only, so a pair is one file).
    EXPECT_EQ("2 series files begin with FPre: FPre_a.hdr and FPre_b.nii; one 4D series was expected",
              MoreThanOneFourDSeries({"/s/Sub1/FPre_a.hdr", "/s/Sub1/FPre_b.nii"}, "FPre"));
    EXPECT_EQ("", MoreThanOneFourDSeries({"/s/Sub1/FPre_a.hdr"}, "FPre"));
}

TEST(FileScanners, CreateFolderPathMakesEveryMissingLevel) {
    TempFolder root;
    const fs::path deep = root.Path() / "A" / "B" / "C";
    fs::create_directory(root.Path() / "A");
    EXPECT_TRUE(CreateFolderPath(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    Touch(deep / "kept.txt");
    EXPECT_TRUE(CreateFolderPath(deep));  // an existing folder is left as it is
    EXPECT_TRUE(fs::exists(deep / "kept.txt"));
    Touch(root.Path() / "file");
    EXPECT_FALSE(CreateFolderPath(root.Path() / "file" / "X"));  // a file in the way: reported

    EXPECT_EQ("Sub3", GetStringTail("D:\\Sub3", 3));
    EXPECT_EQ("", GetStringTail("D:\\", 3));
    EXPECT_EQ("", GetStringTail("D:", 10));
}
