// A workbook part whose zip entry claims far more bytes than the archive holds: the fuzzer's input
// is 5 KB and says its "xl/workbook.xml" inflates to 201 MB. Reading it is refused as damaged
// without ever asking for a block of the claimed size (allocation_watch.h sees the largest block
// asked for).

#include <gtest/gtest.h>

#include <string>

#include "allocation_watch.h"
#include "lumbrid/workbook_error.h"
#include "xlsx_reader.h"

namespace {

const std::string kClaimsTwoHundredMegabytes =
    std::string(VELMORAN_SOURCE_DIR) + "/fuzz/crashers/workbook/timeout-2e0aa3ae9e91c4228890236a25414527ed54f5d2";

}  // namespace

TEST(PartSizeClaim, APartClaimingMoreThanTheArchiveHoldsIsRefusedWithoutAllocatingTheClaim) {
    allocation_watch::ResetLargestRequest();
    std::string error = "no error";
    try {
        ListWorkbookSheets(kClaimsTwoHundredMegabytes);
    } catch (const WorkbookError& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("xl/workbook.xml"), std::string::npos) << error;
    EXPECT_NE(error.find("damaged archive"), std::string::npos) << error;
    // The file is 5 KB; a block of a megabyte is already far more than any of its parts.
    EXPECT_LT(allocation_watch::LargestRequest(), std::size_t{1} << 20);
}
