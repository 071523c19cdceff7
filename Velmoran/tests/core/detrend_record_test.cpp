// The record Detrend keeps beside its outputs of what they were made from: its text, line by line as
// worked out by hand (a name holding a tab, a line break and a backslash kept whole), read back the
// same; a text of another kind read as no record; and a file told apart from the one a record states
// by its length and its time of last modification.

#include "core/DetrendRecord.h"
#include "core/FileStamp.h"

#include <gtest/gtest.h>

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
