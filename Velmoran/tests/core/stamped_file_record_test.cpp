// The record of stamped files under a first line, which Detrend's record and Cov Out's share: Cov
// Out's record, "wrote:" lines only, its text worked out by hand (a file without a digest, one with
// it) and read back the same; each kind of record told from the other by its first line, so neither
// reads the other's text as its own.

#include "core/CovOutRecord.h"
#include "core/DetrendRecord.h"
#include "core/StampedFileRecord.h"

#include <gtest/gtest.h>

#include "../temp_folder.h"

namespace fs = std::filesystem;

TEST(StampedFileRecord, CovOutsRecordIsReadUnderItsOwnFirstLineAndNoOther) {
    StampedFileRecord covOut;
    covOut.wrote = {{"CDswr_001.nii", 142472, "1718035013.417885931", ""},
                    {"CDswr_002.nii", 142472, "1718035013.000000000", "0123456789abcdef0123456789abcdef"}};
    const std::string text = StampedFileRecordText(kCovOutRecordFirstLine, covOut);
    EXPECT_EQ("Velmoran Cov Out record\n"
              "wrote: 142472\t1718035013.417885931\tCDswr_001.nii\n"
              "wrote: 142472\t1718035013.000000000\t0123456789abcdef0123456789abcdef\tCDswr_002.nii\n",
              text);

    TempFolder folder;
    WriteFileBytes(CovOutRecordPath(folder.Path()), std::vector<unsigned char>(text.begin(), text.end()));
    const FoundStampedFileRecord found = FindStampedFileRecord(CovOutRecordPath(folder.Path()), kCovOutRecordFirstLine);
    ASSERT_TRUE(found.record.has_value()) << found.unreadable;
    EXPECT_EQ(covOut.wrote, found.record->wrote);
    EXPECT_TRUE(found.record->read.empty());

    // Cov Out's text where Detrend's record belongs, and Detrend's where Cov Out's does: there, unread.
    WriteFileBytes(DetrendRecordPath(folder.Path()), std::vector<unsigned char>(text.begin(), text.end()));
    const FoundStampedFileRecord asDetrends = FindDetrendRecord(folder.Path());
    EXPECT_TRUE(asDetrends.There());
    EXPECT_EQ("line 1 is not its first line, \"Velmoran detrend record\"", asDetrends.unreadable);
    DetrendRecord detrend;
    detrend.wrote = covOut.wrote;
    std::string why;
    EXPECT_FALSE(ParseStampedFileRecord(kCovOutRecordFirstLine, DetrendRecordText(detrend), &why).has_value());
    EXPECT_EQ("line 1 is not its first line, \"Velmoran Cov Out record\"", why);
    EXPECT_FALSE(FindStampedFileRecord(folder.Path() / "none", kCovOutRecordFirstLine).There());
}
