// DICOMFileTransfer: the halved copy is checked by pydicom and numpy (check_transfer.py), the input
// is left as it was, and unreadable inputs leave nothing behind.
#include "harnoch/KVQ_Harnoch.h"
#include "harnoch_test_support.h"
#include "matrix_halving.h"
#include "shell_quoted.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunChecker(const std::filesystem::path& source, const std::filesystem::path& halved) {
    const std::string command = ShellQuoted(VELMORAN_PYTHON) + " " +
                                ShellQuoted(VELMORAN_TEST_DATA "/dicom/check_transfer.py") + " '" + source.string() +
                                "' '" + halved.string() + "' 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
    }
    return output;
}

TEST(DicomTransfer, HalvesTheMatrixAsNumpysBlockMeansAndLeavesTheInput) {
    // Uncompressed, signed with a rescale, big endian and RLE sources: the output is always explicit
    // little endian with the stored values halved.
    for (const char* name : {"MR_small.dcm", "CT_small.dcm", "MR_small_bigendian.dcm", "MR_small_RLE.dcm"}) {
        SCOPED_TRACE(name);
        ScratchFolder folder(std::string("transfer_") + name);
        const std::filesystem::path input = folder.path() / name;
        std::filesystem::copy_file(kPydicomFiles / name, input);
        const std::string before = FileBytes(input);

        KVQ_Harnoch harnoch;
        RecordedMessages messages;
        harnoch.SetMessageSink(&messages);
        ASSERT_EQ(harnoch.DICOMFileTransfer(input.string()), 1);
        EXPECT_TRUE(messages.texts.empty());
        const std::filesystem::path halved = folder.path() / "128" / name;
        ASSERT_TRUE(std::filesystem::exists(halved));
        EXPECT_EQ(FileBytes(input), before);
        // Nothing but the result is left in the output folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() / "128"),
                                std::filesystem::directory_iterator()),
                  1);

        const std::string report = RunChecker(input, halved);
        EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
        EXPECT_NE(report.find("ok pixels"), std::string::npos) << report;
        EXPECT_NE(report.find("ok sop"), std::string::npos) << report;

        // The halved file reads back through the same layer as 32 x 32 (or 64 x 64 for CT_small).
        DICOMIMAGEINFHEAD* header = nullptr;
        int* pixels = nullptr;
        ASSERT_EQ(harnoch.DICOMReadBuffer(halved.string(), &header, nullptr, nullptr, &pixels), 1);
        EXPECT_EQ(header->nRows * 2, std::string(name) == "CT_small.dcm" ? 128 : 64);
    }
}

TEST(DicomTransfer, UnreadableInputsWriteNothingAndSaySo) {
    ScratchFolder folder("transfer_refused");
    for (const char* name : {"MR_truncated.dcm", "JPEG2000.dcm", "SC_rgb_small_odd.dcm"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path input = folder.path() / name;
        std::filesystem::copy_file(kPydicomFiles / name, input);
        KVQ_Harnoch harnoch;
        RecordedMessages messages;
        harnoch.SetMessageSink(&messages);
        EXPECT_EQ(harnoch.DICOMFileTransfer(input.string()), 0);
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_NE(messages.texts[0].find(input.string()), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "128" / name));
    }
}

// A hand-worked case with an odd row and column: the last block averages what it has, and a mean
// ending in .5 rounds to the even neighbour as numpy's rint does.
TEST(MatrixHalving, OddEdgesAndTiesRoundAsNumpy) {
    const std::vector<int32_t> values = {
        1, 2, 3,  //
        4, 6, 5,  //
        -7, -8, 9,
    };
    // (1+2+4+6)/4 = 3.25 -> 3; (3+5)/2 = 4; (-7-8)/2 = -7.5 -> -8; 9.
    EXPECT_EQ(harnoch::HalveByBlockMeans(values, 3, 3), (std::vector<int32_t>{3, 4, -8, 9}));
    // (1+2+3+4)/4 = 2.5 -> 2; (5+6+7+8)/4 = 6.5 -> 6.
    EXPECT_EQ(harnoch::HalveByBlockMeans({1, 2, 5, 6, 3, 4, 7, 8}, 2, 4), (std::vector<int32_t>{2, 6}));
}

}  // namespace
