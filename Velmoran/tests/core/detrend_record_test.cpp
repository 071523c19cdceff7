// The record Detrend keeps beside its outputs of what they were made from: its text, line by line as
// worked out by hand (a name holding a tab, a line break and a backslash kept whole), read back the
// same; a text of another kind read as no record; and a file told apart from the one a record states
// by its length and its time of last modification.

#include "core/DetrendRecord.h"
#include "core/FileStamp.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "../temp_folder.h"

namespace fs = std::filesystem;

TEST(DetrendRecord, ItsTextNamesEachFileByLengthTimeAndNameAndReadsBackTheSame) {
    DetrendRecord record;
    record.read = {{"swr_001.hdr", 348, "1718035012.417885931"}, {"swr_001.img", 100, "1718035012.500000000"}};
    record.wrote = {{"Dswr\t1\n\\.nii", 452, "1718035099.000000001"}};
    record.skipped = "swr_002.nii could not be read:\nit is cut short";
    const std::string text = DetrendRecordText(record);
    EXPECT_EQ("Velmoran detrend record\n"
              "read: 348\t1718035012.417885931\tswr_001.hdr\n"
              "read: 100\t1718035012.500000000\tswr_001.img\n"
              "wrote: 452\t1718035099.000000001\tDswr\\t1\\n\\\\.nii\n"
              "skipped: swr_002.nii could not be read:\\nit is cut short\n",
              text);
    const std::optional<DetrendRecord> back = ParseDetrendRecord(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(record.read, back->read);
    EXPECT_EQ(record.wrote, back->wrote);
    EXPECT_EQ(record.skipped, back->skipped);

    TempFolder folder;
    std::string error;
    ASSERT_TRUE(WriteDetrendRecord(folder.Path(), record, error)) << error;
    EXPECT_EQ(folder.Path() / "velmoran-detrend.from", DetrendRecordPath(folder.Path()));
    const std::vector<unsigned char> written = ReadFileBytes(DetrendRecordPath(folder.Path()));
    EXPECT_EQ(text, std::string(written.begin(), written.end()));
    ASSERT_TRUE(ReadDetrendRecord(folder.Path()).has_value());
    EXPECT_EQ(record.wrote, ReadDetrendRecord(folder.Path())->wrote);
}

TEST(DetrendRecord, ATextOfAnotherKindIsNoRecord) {
    const char* const texts[] = {
        "",
        "Velmoran model result\nfile: a.dat\n",
        "Velmoran detrend record\nread: 12 1.5 swr_001.nii\n",          // no tabs
        "Velmoran detrend record\nread: 1x\t1.5\tswr_001.nii\n",        // a length that is no number
        "Velmoran detrend record\nread: 12\t\tswr_001.nii\n",           // no time
        "Velmoran detrend record\nwrote: 12\t1.5\t\n",                  // no name
        "Velmoran detrend record\nmade: 12\t1.5\tswr_001.nii\n",        // a line no record writes
        "Velmoran detrend record\nskipped: \n",                         // a skip without its reason
        "Velmoran detrend record\nread: 99999999999999999999\t1.5\ta\n",  // a length past 64 bits
    };
    for (const char* text : texts) EXPECT_FALSE(ParseDetrendRecord(text).has_value()) << text;
    TempFolder folder;
    EXPECT_FALSE(ReadDetrendRecord(folder.Path()).has_value());
}

TEST(DetrendRecord, AFileIsTheOneRecordedOnlyWithItsLengthAndTime) {
    TempFolder folder;
    const fs::path file = folder.Path() / "swr_001.nii";
    WriteFileBytes(file, {1, 2, 3});
    const std::optional<RecordedFile> stamp = RecordedStampOf(file);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ("swr_001.nii", stamp->name);
    EXPECT_EQ(3u, stamp->bytes);
    EXPECT_EQ("", RecordedFileChange(folder.Path(), *stamp, "since Detrend read it"));

    // Written again as long, a nanosecond later: another file.
    const fs::path other = folder.Path() / "other.nii";
    WriteFileBytes(other, {4, 5, 6});
    ASSERT_TRUE(ModifiedJustAfter(other, file));
    fs::rename(other, file);
    EXPECT_EQ("swr_001.nii changed since Detrend read it (it was written again, or copied without its time)",
              RecordedFileChange(folder.Path(), *stamp, "since Detrend read it"));

    WriteFileBytes(file, {1, 2, 3, 4, 5});
    EXPECT_EQ("swr_001.nii changed since Detrend read it (3 bytes then, 5 now)",
              RecordedFileChange(folder.Path(), *stamp, "since Detrend read it"));
    fs::remove(file);
    EXPECT_EQ("swr_001.nii is no longer there", RecordedFileChange(folder.Path(), *stamp, "since Detrend read it"));
    EXPECT_FALSE(RecordedStampOf(file).has_value());
    fs::create_directory(file);  // a folder of its name is no file
    EXPECT_FALSE(RecordedStampOf(file).has_value());
}

namespace {

// Sets `file`'s time of last modification to `other`'s.
void TimeOf(const fs::path& file, const fs::path& other) {
    struct stat status {};
    ASSERT_EQ(0, ::stat(other.c_str(), &status));
    const timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), times, 0));
}

}  // namespace

// Files rewritten in place (a volume read and an output masked or converted) bring the lines that
// vouch for them up to date: each states the staged file, by its own length, time and digest, under
// the name it had. A line that vouched for nothing (an output edited since) stays as it was, and a
// file of the same name in another folder is none of the record's.
TEST(DetrendRecord, ARewriteBringsTheLinesVouchingForItsFilesUpToDateAndNoOther) {
    TempFolder folder;
    const fs::path subject = folder.Path() / "Sub01", elsewhere = folder.Path() / "Sub02";
    fs::create_directories(subject);
    fs::create_directories(elsewhere);
    WriteFileBytes(subject / "swr_001.nii", {1, 2, 3});
    WriteFileBytes(subject / "Dswr_001.nii", {4, 5, 6, 7});
    WriteFileBytes(subject / "Dswr_002.nii", {8, 9});
    DetrendRecord record;
    record.read = {*StampWithDigestOf(subject / "swr_001.nii", "swr_001.nii")};
    record.wrote = {*StampWithDigestOf(subject / "Dswr_001.nii", "Dswr_001.nii"),
                    *StampWithDigestOf(subject / "Dswr_002.nii", "Dswr_002.nii")};
    std::string error;
    ASSERT_TRUE(WriteDetrendRecord(subject, record, error)) << error;
    WriteFileBytes(subject / "Dswr_002.nii", {8, 10});  // edited by hand after Detrend
    const timespec longAgo[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, (subject / "Dswr_002.nii").c_str(), longAgo, 0));

    const std::vector<std::pair<std::string, std::vector<unsigned char>>> staged = {
        {"swr_001.nii", {11, 12}}, {"Dswr_001.nii", {13, 14, 15, 16, 17}}, {"Dswr_002.nii", {18, 19, 20}}};
    std::vector<std::pair<fs::path, fs::path>> rewrites;
    for (const auto& [name, bytes] : staged) {
        rewrites.emplace_back(subject / name, subject / (name + ".staged"));
        WriteFileBytes(rewrites.back().second, bytes);
    }
    WriteFileBytes(elsewhere / "Dswr_001.nii", {4, 5, 6, 7});
    WriteFileBytes(elsewhere / "staged", {21});
    rewrites.emplace_back(elsewhere / "Dswr_001.nii", elsewhere / "staged");

    std::string text;
    ASSERT_TRUE(UpdateDetrendRecordForRewrites(subject, rewrites, text, error)) << error;
    const std::optional<DetrendRecord> updated = ParseDetrendRecord(text);
    ASSERT_TRUE(updated.has_value()) << text;
    std::string digest;
    ASSERT_TRUE(DigestOfFile(subject / "swr_001.nii.staged", digest));
    ASSERT_EQ(1u, updated->read.size());
    EXPECT_EQ("swr_001.nii", updated->read[0].name);
    EXPECT_EQ(2u, updated->read[0].bytes);
    EXPECT_EQ(digest, updated->read[0].digest);
    EXPECT_EQ(StampOf(subject / "swr_001.nii.staged")->written, updated->read[0].written);
    ASSERT_EQ(2u, updated->wrote.size());
    ASSERT_TRUE(DigestOfFile(subject / "Dswr_001.nii.staged", digest));
    EXPECT_EQ((RecordedFile{"Dswr_001.nii", 5, StampOf(subject / "Dswr_001.nii.staged")->written, digest}),
              updated->wrote[0]);
    EXPECT_EQ(record.wrote[1], updated->wrote[1]);  // it vouched for nothing before the rewrite
    // The record in the folder is not written here: it goes with the renames.
    EXPECT_EQ(record.wrote, ReadDetrendRecord(subject)->wrote);
}

// Where no record is, none is made; where no line vouches for a file rewritten, the record stays.
TEST(DetrendRecord, ARewriteOfFilesNoRecordVouchesForChangesNoRecord) {
    TempFolder folder;
    WriteFileBytes(folder.Path() / "Dswr_001.nii", {1, 2});
    WriteFileBytes(folder.Path() / "staged", {3, 4, 5});
    const std::vector<std::pair<fs::path, fs::path>> rewrites = {
        {folder.Path() / "Dswr_001.nii", folder.Path() / "staged"}};
    std::string text = "left", error;
    EXPECT_TRUE(UpdateDetrendRecordForRewrites(folder.Path(), rewrites, text, error)) << error;
    EXPECT_EQ("", text);
    EXPECT_FALSE(fs::exists(DetrendRecordPath(folder.Path())));

    DetrendRecord record;
    record.wrote = {*StampWithDigestOf(folder.Path() / "Dswr_001.nii", "Dswr_001.nii")};
    record.wrote[0].bytes = 7;  // another file than the one there
    ASSERT_TRUE(WriteDetrendRecord(folder.Path(), record, error)) << error;
    EXPECT_TRUE(UpdateDetrendRecordForRewrites(folder.Path(), rewrites, text, error)) << error;
    EXPECT_EQ("", text);
}

// A staged file of the length and time of the file it replaces, but not of its bytes (written within
// one tick of the clock, or on a disk of whole seconds), is moved past it before it is recorded: the
// record then never vouches for the replaced file should the staged one not be put in place.
TEST(DetrendRecord, ARewriteOfTheSameLengthAndTimeIsRecordedWithATimeOfItsOwn) {
    TempFolder folder;
    const fs::path target = folder.Path() / "Dswr_001.nii", staged = folder.Path() / "staged";
    WriteFileBytes(target, {1, 2, 3});
    std::string error;
    DetrendRecord record;
    record.wrote = {*StampWithDigestOf(target, "Dswr_001.nii")};
    ASSERT_TRUE(WriteDetrendRecord(folder.Path(), record, error)) << error;
    WriteFileBytes(staged, {1, 2, 4});
    TimeOf(staged, target);
    ASSERT_EQ(StampOf(target)->written, StampOf(staged)->written);

    std::string text;
    ASSERT_TRUE(UpdateDetrendRecordForRewrites(folder.Path(), {{target, staged}}, text, error)) << error;
    const std::optional<DetrendRecord> updated = ParseDetrendRecord(text);
    ASSERT_TRUE(updated.has_value() && updated->wrote.size() == 1u) << text;
    EXPECT_NE(record.wrote[0].written, updated->wrote[0].written);
    EXPECT_EQ(StampOf(staged)->written, updated->wrote[0].written);
    EXPECT_EQ(StampCheck::Changed, CheckStamp(updated->wrote[0], target));
    EXPECT_EQ(StampCheck::Same, CheckStamp(updated->wrote[0], staged));
}
