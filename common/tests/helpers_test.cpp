#include "velmoran_common/atomic_file.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/folder_listing.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/windows_rand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

TEST(WindowsRand, SeedOneGivesTheRuntimeSequence) {
    WinSrand(1);
    EXPECT_EQ(41, WinRand());
    EXPECT_EQ(18467, WinRand());
    EXPECT_EQ(6334, WinRand());
    WindowsRandom own;  // default seed 1
    EXPECT_EQ(41, own.Next());
}

TEST(CountedNoun, OneTakesTheSingularEveryOtherCountThePlural) {
    const struct {
        int64_t count;
        const char* one;
        const char* many;
        const char* says;
    } cases[] = {{1, "volume", nullptr, "1 volume"},        {0, "volume", nullptr, "0 volumes"},
                 {2, "volume", nullptr, "2 volumes"},       {-1, "volume", nullptr, "-1 volumes"},
                 {1, "series", "series", "1 series"},       {3, "b-value", nullptr, "3 b-values"},
                 {1, "subject folder", nullptr, "1 subject folder"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.says, c.many ? Counted(c.count, c.one, c.many) : Counted(c.count, c.one)) << c.says;
}

// A list names up to four items whole; past four, the first three and how many more. The last two
// named are joined by "and", the others by commas.
TEST(CountedNoun, AListNamesItsFirstItemsAndCountsTheRest) {
    const struct {
        std::vector<std::string> items;
        size_t named;
        const char* says;
    } cases[] = {
        {{}, 3, ""},
        {{"a.nii"}, 3, "a.nii"},
        {{"a.nii", "b.nii"}, 3, "a.nii and b.nii"},
        {{"a", "b", "c"}, 3, "a, b and c"},
        {{"a", "b", "c", "d"}, 3, "a, b, c and d"},
        {{"a", "b", "c", "d", "e"}, 3, "a, b, c and 2 more"},
        {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}, 3, "a, b, c and 9 more"},
        {{"a", "b", "c"}, 1, "a and 2 more"},
        {{"a", "b"}, 1, "a and b"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.says, NamedList(c.items, c.named)) << c.says;
    EXPECT_EQ("W4D01.nii, W4D02.nii, rest.hdr and 2 more",
              NamedFileList({"/s/Sub1/W4D01.nii", "/s/Sub1/W4D02.nii", "/x/rest.hdr", "/s/a", "/s/b"}));
}

TEST(FileNames, PrefixGoesAfterTheLastSeparatorOfEitherKind) {
    struct Case { std::string in; char prefix; std::string out; };
    const Case cases[] = {
        {"C:\\data\\sub1\\a.nii", 'D', "C:\\data\\sub1\\Da.nii"},
        {"/data/sub1/a.nii", 'C', "/data/sub1/Ca.nii"},
        {"/data\\mixed/b.img", 'w', "/data\\mixed/wb.img"},
        {"a.nii", 'D', "Da.nii"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.out, InsertPrefixAfterLastSeparator(c.in, c.prefix));
        EXPECT_EQ(Utf8ToUtf16(c.out), InsertPrefixAfterLastSeparator(Utf8ToUtf16(c.in), char16_t(c.prefix)));
    }
}

TEST(FileNames, Utf16RoundTripAndSafeComponents) {
    const std::string text = "/daten/Prüfung/Gehirn-\xF0\x9F\xA7\xA0.nii";
    EXPECT_EQ(text, Utf16ToUtf8(Utf8ToUtf16(text)));
    EXPECT_TRUE(IsSafeFileNameComponent("Sub12"));
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(IsSafeFileNameComponent(bad)) << bad;
}

// Names are bytes: what is not valid UTF-8 survives the UTF-16 names byte for byte, each such byte
// as U+DC80 + its low seven bits plus 0x80 (the rule of Python's os.fsdecode).
TEST(FileNames, BytesThatAreNoUtf8SurviveTheUtf16Names) {
    const struct {
        std::string bytes;
        std::u16string name;
    } cases[] = {
        {"img\xe9.nii", u"img\xDCE9.nii"},                       // Latin-1
        {"\xc3\xa9", u"\u00E9"},                                   // valid UTF-8 stays a character
        {"\xF0\x9F\xA7\xA0", u"\U0001F9E0"},                     // and so does one beyond 16 bits
        {"\xc0\xaf", u"\xDCC0\xDCAF"},                             // an overlong "/" is no separator
        {"\xed\xa0\x80", u"\xDCED\xDCA0\xDC80"},                   // an encoded surrogate
        {"a\xe2\x82", u"a\xDCE2\xDC82"},                           // a sequence cut short
        {"\xf4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},         // beyond U+10FFFF
        {"\xff\xfe", u"\xDCFF\xDCFE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.name, Utf8ToUtf16(c.bytes)) << c.bytes;
        EXPECT_EQ(c.bytes, Utf16ToUtf8(Utf8ToUtf16(c.bytes))) << c.bytes;
    }
    // An output name made from such an input keeps the input's bytes.
    const std::u16string input = Utf8ToUtf16("/data/Sub\xe9/swr_024\xe9.nii");
    EXPECT_EQ("/data/Sub\xe9/Dswr_024\xe9.nii", Utf16ToUtf8(InsertPrefixAfterLastSeparator(input, u'D')));
}

TEST(DataRoot, DrivePathsMapUnderTheRoot) {
    setenv("VELMORAN_DATA_ROOT", "/tmp/vroot", 1);
    EXPECT_EQ(std::filesystem::path("/tmp/vroot/ZQV/Mask/BrainMask.img"), DataRootPath("D:\\ZQV\\Mask\\BrainMask.img"));
    // ".." never climbs out of the root.
    EXPECT_EQ(std::filesystem::path("/tmp/vroot/x.dat"), DataRootPath("D:\\..\\..\\x.dat"));
    unsetenv("VELMORAN_DATA_ROOT");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(std::filesystem::path("/home/someone/VelmoranData/3DTO4D"), DataRootPath("D:\\3DTO4D"));
}

class TempFolder : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("velmoran_common_" + std::to_string(::getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(TempFolder, ListingIsSortedCaseInsensitively) {
    for (const char* name : {"sub2", "Sub10", "SUB1", "b.nii", "A.nii"}) std::ofstream(folder / name) << "x";
    std::filesystem::create_directory(folder / "Folder");
    std::vector<std::string> names;
    for (const auto& p : ListFolderSorted(folder)) names.push_back(p.filename().string());
    EXPECT_EQ((std::vector<std::string>{"A.nii", "b.nii", "Folder", "SUB1", "Sub10", "sub2"}), names);
    EXPECT_EQ(1u, ListFolderSorted(folder, ListingKind::Folders).size());
    EXPECT_EQ(5u, ListFolderSorted(folder, ListingKind::Files).size());
    EXPECT_TRUE(ListFolderSorted(folder / "missing").empty());
}

// What macOS and a Linux desktop leave on a disk ("._" AppleDouble files beside every file, ".DS_Store"
// in every folder, ".Trash-1000" at the top) is hidden: no entry of a listing a person's folder is
// read by. The listing that sees every entry still has them, for the program's own dot files.
TEST_F(TempFolder, HiddenFilesAndFoldersAreLeftOut) {
    for (const char* name : {"swr_001.nii", "._swr_001.nii", "swr_002.nii", "._swr_002.nii", ".DS_Store", "a.b"})
        std::ofstream(folder / name) << std::string(4096, '\x05');
    for (const char* name : {"Sub1", ".Trash-1000", ".TakingOut"}) std::filesystem::create_directory(folder / name);
    std::ofstream(folder / ".Trash-1000" / "swr_003.nii") << "x";
    const auto names = [](const std::vector<std::filesystem::path>& listed) {
        std::vector<std::string> out;
        for (const auto& p : listed) out.push_back(p.filename().string());
        return out;
    };
    const std::vector<std::string> files{"a.b", "swr_001.nii", "swr_002.nii"};
    EXPECT_EQ(files, names(ListFolderSorted(folder, ListingKind::Files)));
    EXPECT_EQ(files, names(ListFolderAsRead(folder, ListingKind::Files)));
    EXPECT_EQ(std::vector<std::string>{"Sub1"}, names(ListFolderSorted(folder, ListingKind::Folders)));
    EXPECT_EQ(std::vector<std::string>{"Sub1"}, names(ListFolderAsRead(folder, ListingKind::Folders)));
    EXPECT_EQ((std::vector<std::string>{"a.b", "Sub1", "swr_001.nii", "swr_002.nii"}), names(ListFolderSorted(folder)));
    EXPECT_EQ((std::vector<std::string>{".DS_Store", ".TakingOut", ".Trash-1000", "._swr_001.nii", "._swr_002.nii",
                                        "a.b", "Sub1", "swr_001.nii", "swr_002.nii"}),
              names(ListFolderWithHidden(folder)));
    EXPECT_EQ((std::vector<std::string>{".TakingOut", ".Trash-1000", "Sub1"}),
              names(ListFolderWithHidden(folder, ListingKind::Folders)));
    // Only an entry's own name counts: a folder chosen below a hidden one ("~/.local/study") is read.
    EXPECT_EQ(std::vector<std::string>{"swr_003.nii"}, names(ListFolderSorted(folder / ".Trash-1000" / ".")));
    EXPECT_EQ(std::vector<std::string>{"swr_003.nii"}, names(ListFolderAsRead(folder / ".Trash-1000")));
}

// What a disk or a share keeps for itself in a folder (a NAS's "@eaDir" and "#recycle", a Linux file
// system's "lost+found", Windows' "$RECYCLE.BIN", "$Recycle.Bin" on a system drive, and "System Volume
// Information") is no subject: left out as the hidden entries are, kept by the listing that sees every
// entry. A name that only begins or ends like one is a person's.
TEST_F(TempFolder, TheFoldersOfADiskOrAShareAreLeftOut) {
    for (const char* name : {"@eaDir", "#recycle", "lost+found", "$RECYCLE.BIN", "$Recycle.Bin",
                             "System Volume Information", "Sub1", "Sub2", "@eaDir2", "lost+found old", "recycle"})
        std::filesystem::create_directory(folder / name);
    std::ofstream(folder / "@eaDir" / "swr_001.nii@SynoEAStream") << "x";
    const auto names = [](const std::vector<std::filesystem::path>& listed) {
        std::vector<std::string> out;
        for (const auto& p : listed) out.push_back(p.filename().string());
        return out;
    };
    const std::vector<std::string> persons{"@eaDir2", "lost+found old", "recycle", "Sub1", "Sub2"};
    EXPECT_EQ(persons, names(ListFolderSorted(folder, ListingKind::Folders)));
    EXPECT_EQ(persons, names(ListFolderSorted(folder)));
    EXPECT_EQ((std::vector<std::string>{"@eaDir2", "lost+found old", "recycle", "Sub1", "Sub2"}),
              names(ListFolderAsRead(folder, ListingKind::Folders)));
    EXPECT_EQ(11u, ListFolderWithHidden(folder, ListingKind::Folders).size());
    EXPECT_EQ(std::vector<std::string>{"swr_001.nii@SynoEAStream"}, names(ListFolderSorted(folder / "@eaDir")));
}

// A link to a drive that is not mounted is an entry of the folder like any other: listed with the
// files and the folders (it may have been either), and unreadable with the system's reason.
TEST_F(TempFolder, AnEntryWhoseTypeCannotBeReadIsListedAndSaysWhy) {
    std::ofstream(folder / "a.nii") << "x";
    std::filesystem::create_directory(folder / "Sub1");
    std::filesystem::create_symlink("/velmoran-missing-drive/b.nii", folder / "b.nii");
    const auto names = [&](ListingKind kind) {
        std::vector<std::string> listed;
        for (const auto& p : ListFolderSorted(folder, kind)) listed.push_back(p.filename().string());
        return listed;
    };
    EXPECT_EQ((std::vector<std::string>{"a.nii", "b.nii"}), names(ListingKind::Files));
    EXPECT_EQ((std::vector<std::string>{"b.nii", "Sub1"}), names(ListingKind::Folders));
    EXPECT_EQ("No such file or directory (a link to /velmoran-missing-drive/b.nii)", UnreadableReason(folder / "b.nii"));
    EXPECT_EQ("", UnreadableReason(folder / "a.nii"));
    EXPECT_EQ("", UnreadableReason(folder / "Sub1"));
    EXPECT_EQ("No such file or directory", UnreadableReason(folder / "gone"));
}

// Windows compares names folded to upper case, so the characters between 'Z' and 'a' ("[\]^_`")
// sort after every letter: "subA" comes before "sub_1", and "ab" before "a_b".
TEST(FolderListing, UnderscoreSortsAfterLettersAsInAWindowsListing) {
    EXPECT_TRUE(NameLessCaseInsensitive("subA", "sub_1"));
    EXPECT_TRUE(NameLessCaseInsensitive("ab.nii", "a_b.nii"));
    EXPECT_FALSE(NameLessCaseInsensitive("a_b.nii", "AB.nii"));
    EXPECT_TRUE(NameLessCaseInsensitive("sub_1", "sub_2"));
    EXPECT_TRUE(NameLessCaseInsensitive("sub1", "sub_1"));  // digits before letters and '_'
}

TEST_F(TempFolder, FailedAtomicWriteKeepsTheOldFileAndLeavesNoPart) {
    auto target = folder / "out.dat";
    std::ofstream(target) << "old";
    EXPECT_FALSE(WriteFileAtomically(target, [](std::FILE* f) { std::fputs("half", f); return false; }));
    std::ifstream in(target);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("old", content);
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder), {}));

    EXPECT_TRUE(WriteBytesAtomically(target, "new!", 4));
    EXPECT_EQ(4u, std::filesystem::file_size(target));
    EXPECT_FALSE(WriteBytesAtomically(folder / "no" / "such" / "dir.dat", "x", 1));
}

TEST_F(TempFolder, AWriterThatThrowsKeepsTheOldFileAndLeavesNoPart) {
    auto target = folder / "out.dat";
    std::ofstream(target) << "old";
    EXPECT_THROW(WriteFileAtomically(target,
                                     [](std::FILE* f) -> bool {
                                         std::fputs("half", f);
                                         throw std::runtime_error("disk gone");
                                     }),
                 std::runtime_error);
    std::ifstream in(target);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("old", content);
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(ParallelFor, EveryIndexOnceWhateverTheThreadCount) {
    for (int threads : {1, 3, 8}) {
        std::vector<int> hits(10007, 0);
        int64_t lastDone = 0;
        ParallelFor(static_cast<int64_t>(hits.size()),
                    [&](int64_t b, int64_t e) { for (int64_t i = b; i < e; ++i) hits[i] += 1; },
                    37, [&](int64_t done, int64_t) { EXPECT_GE(done, lastDone); lastDone = done; }, threads);
        for (int h : hits) ASSERT_EQ(1, h);
        EXPECT_EQ(10007, lastDone);
    }
}

TEST(ParallelFor, NestedLoopsAndConcurrentCallersFinishWithEveryIndexOnce) {
    // Two outside threads each run a loop whose chunks run inner loops: the kept pool threads must
    // neither deadlock nor lose work.
    auto run = [](std::vector<int>& hits) {
        ParallelFor(64, [&](int64_t b, int64_t e) {
            for (int64_t outer = b; outer < e; ++outer)
                ParallelFor(100, [&](int64_t ib, int64_t ie) {
                    for (int64_t i = ib; i < ie; ++i) hits[outer * 100 + i] += 1;
                }, 7);
        }, 1);
    };
    std::vector<int> first(6400, 0), second(6400, 0);
    std::thread other([&] { run(second); });
    run(first);
    other.join();
    for (int h : first) ASSERT_EQ(1, h);
    for (int h : second) ASSERT_EQ(1, h);
}
