// The filter, sample and mirror conversions: the written copies are checked by pydicom, numpy and
// scipy (testdata/dicom/check_conversions.py), the inputs are left as they were, and files the
// layer cannot convert are left alone with their reason; the matrix rules on hand-worked cases.
#include "harnoch/KVQ_Harnoch.h"
#include "harnoch_test_support.h"
#include "image_conversions.h"
#include "shell_quoted.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

// Reads in binary mode so that no line-end translation hides a difference; the tests take these
// bytes before and after a conversion to show that the input was not touched.
std::string ConvertedFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds one shell command and returns what it printed. tool goes in unquoted, so "filter 3"
// reaches the script as two arguments, filter and 3. The exit status is not looked at: the test
// judges by the report's text, and a pipe that cannot be opened gives an empty report, which the
// searches for the ok lines turn into a failure.
std::string RunChecker(const std::string& tool, const std::filesystem::path& source, const std::filesystem::path& output,
                       const std::string& pixelsFrom) {
    std::string command = ShellQuoted(VELMORAN_PYTHON) + " " +
                          ShellQuoted(VELMORAN_TEST_DATA "/dicom/check_conversions.py") + " " + tool + " '" +
                          source.string() + "' '" + output.string() + "'";
    if (!pixelsFrom.empty()) command += " --pixels-from '" + pixelsFrom + "'";
    // Error output joins the report, so a Python traceback shows up in the failed expectation.
    command += " 2>&1";
    std::string report;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) report += buffer;
        ::pclose(pipe);
    }
    return report;
}

struct Conversion {
    const char* tool;  // as the checker names it, with its size or step
    const char* subfolder;
    std::function<int(KVQ_Harnoch&, const std::string&)> run;
};

// Both DicomConversions tests run this whole table. Entries that share a subfolder write to the
// same path for a given input, so an output has to be checked before the next entry runs. The tool
// text and the number in the lambda must agree, since the script is told the size or step only
// through the text.
const Conversion kConversions[] = {
    {"filter 0", "Filtered", [](KVQ_Harnoch& h, const std::string& p) { return h.DICOMFilterTransfer(p, 0); }},
    {"filter 1", "Filtered", [](KVQ_Harnoch& h, const std::string& p) { return h.DICOMFilterTransfer(p, 1); }},
    {"filter 3", "Filtered", [](KVQ_Harnoch& h, const std::string& p) { return h.DICOMFilterTransfer(p, 3); }},
    {"sample 2", "Sampled", [](KVQ_Harnoch& h, const std::string& p) { return h.DICOMSampleTransf(p, 2); }},
    {"sample 3", "Sampled", [](KVQ_Harnoch& h, const std::string& p) { return h.DICOMSampleTransf(p, 3); }},
    {"mirror", "Mirrored", [](KVQ_Harnoch& h, const std::string& p) { return h.DICOMMirror(p); }},
};

TEST(DicomConversions, CopiesMatchScipyAndNumpyAndTheInputStays) {
    // Uncompressed signed MR and CT with a rescale, implicit VR, and JPEG-LS (whose pixels pydicom
    // reads here from MR_small.dcm, the same image stored uncompressed).
    struct Source {
        const char* name;
        const char* pixelsFrom;
    };
    for (const Source source : {Source{"MR_small.dcm", ""}, Source{"CT_small.dcm", ""},
                                Source{"MR_small_implicit.dcm", ""}, Source{"MR_small_jpeg_ls_lossless.dcm", "MR_small.dcm"}}) {
        ScratchFolder folder(std::string("conversions_") + source.name);
        const std::filesystem::path input = folder.path() / source.name;
        std::filesystem::copy_file(kPydicomFiles / source.name, input);
        // Taken once per source, so every conversion is compared with the untouched copy and a
        // change made by an earlier one cannot pass as the new starting state.
        const std::string before = ConvertedFileBytes(input);
        for (const Conversion& conversion : kConversions) {
            SCOPED_TRACE(std::string(source.name) + " " + conversion.tool);
            // A new object for each conversion, so that LastReason cannot carry over from the one
            // before.
            KVQ_Harnoch harnoch;
            RecordedMessages messages;
            harnoch.SetMessageSink(&messages);
            // The rest needs an output file, so a failure ends the test here, printing the first
            // message if one was given.
            ASSERT_EQ(conversion.run(harnoch, input.string()), 1) << (messages.texts.empty() ? "" : messages.texts[0]);
            EXPECT_TRUE(messages.texts.empty());
            EXPECT_TRUE(harnoch.LastReason().empty());
            const std::filesystem::path output = folder.path() / conversion.subfolder / source.name;
            ASSERT_TRUE(std::filesystem::exists(output));
            EXPECT_EQ(ConvertedFileBytes(input), before);
            const std::string pixelsFrom = *source.pixelsFrom ? (kPydicomFiles / source.pixelsFrom).string() : "";
            const std::string report = RunChecker(conversion.tool, input, output, pixelsFrom);
            // A script that crashes may print no FAIL either, so the two ok lines are required as
            // well.
            EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
            EXPECT_NE(report.find("ok pixels"), std::string::npos) << report;
            EXPECT_NE(report.find("ok elements"), std::string::npos) << report;
        }
    }
}

TEST(DicomConversions, FilesTheLayerCannotConvertAreLeftAloneWithTheirReason) {
    ScratchFolder folder("conversions_refused");
    const std::filesystem::path text = folder.path() / "notes.txt";
    std::ofstream(text) << "1 2 3\n";
    std::filesystem::copy_file(kPydicomFiles / "JPEG2000.dcm", folder.path() / "JPEG2000.dcm");
    std::filesystem::copy_file(kPydicomFiles / "SC_rgb_small_odd.dcm", folder.path() / "SC_rgb_small_odd.dcm");
    for (const char* name : {"notes.txt", "JPEG2000.dcm", "SC_rgb_small_odd.dcm"}) {
        const std::filesystem::path input = folder.path() / name;
        const std::string before = ConvertedFileBytes(input);
        for (const Conversion& conversion : kConversions) {
            SCOPED_TRACE(std::string(name) + " " + conversion.tool);
            KVQ_Harnoch harnoch;
            RecordedMessages messages;
            harnoch.SetMessageSink(&messages);
            EXPECT_EQ(conversion.run(harnoch, input.string()), 0);
            // An assertion rather than an expectation, because the next lines index the first
            // message.
            ASSERT_EQ(messages.texts.size(), 1u);
            EXPECT_NE(messages.texts[0].find(input.string()), std::string::npos);
            EXPECT_FALSE(harnoch.LastReason().empty());
            // The message must contain the very reason that LastReason returns, so the two cannot
            // tell a person different things.
            EXPECT_NE(messages.texts[0].find(harnoch.LastReason()), std::string::npos);
            // The result path itself is tested, not the subfolder, so the check says nothing of
            // whether an empty subfolder was made.
            EXPECT_FALSE(std::filesystem::exists(folder.path() / conversion.subfolder / name));
            EXPECT_EQ(ConvertedFileBytes(input), before);
        }
    }
    // A size below 0 or a step below 1 is refused before the file is read.
    KVQ_Harnoch harnoch;
    RecordedMessages messages;
    harnoch.SetMessageSink(&messages);
    // The first test converts this same file, so a refusal here comes from the argument and not
    // from the image.
    const std::filesystem::path mr = folder.path() / "MR_small.dcm";
    std::filesystem::copy_file(kPydicomFiles / "MR_small.dcm", mr);
    EXPECT_EQ(harnoch.DICOMFilterTransfer(mr.string(), -1), 0);
    EXPECT_EQ("the filter size -1 is below 0", harnoch.LastReason());
    EXPECT_EQ(harnoch.DICOMSampleTransf(mr.string(), 0), 0);
    EXPECT_EQ("the sampling step 0 is below 1", harnoch.LastReason());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Filtered" / "MR_small.dcm"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Sampled" / "MR_small.dcm"));
}

// Hand-worked 3 x 3 window means with the edges repeated (uniform_filter's "nearest"): the corner
// (0, 0) sees rows 0, 0, 1 and columns 0, 0, 1.
TEST(WindowMeanFilter, EdgesRepeatAndMeansRoundToTheNearest) {
    const std::vector<int32_t> values = {
        0, 9, 0,   //
        0, 0, 0,   //
        -9, 0, 18,
    };
    // (0,0): 0+0+9 / 0+0+9 / 0+0+0 = 18 / 9 = 2.
    // (0,1): rows 0,0,1 cols 0..2: 2 x 9 = 18 / 9 = 2.
    // (1,1): the whole matrix, 18 / 9 = 2. (2,0): rows 1,2,2 cols 0,0,1: -9 x 4 = -36 / 9 = -4.
    // (2,2): rows 1,2,2 cols 1,2,2: 18 x 4 = 72 / 9 = 8. (1,0): rows 0..2 cols 0,0,1: 9 - 18 = -9 / 9 = -1.
    const std::vector<int32_t> filtered = harnoch::WindowMeanFilter(values, 3, 3, 1);
    // The result is row-major, index 3 * r + c: filtered[6] is (2, 0) and filtered[3] is (1, 0).
    EXPECT_EQ(2, filtered[0]);
    EXPECT_EQ(2, filtered[1]);
    EXPECT_EQ(2, filtered[4]);
    EXPECT_EQ(-4, filtered[6]);
    EXPECT_EQ(8, filtered[8]);
    EXPECT_EQ(-1, filtered[3]);
    // 1 x 2 with size 1: (0,0) sees 1,1,2 three times: 12 / 9 = 1.33 -> 1; (0,1) sees 1,2,2: 15 / 9 -> 2.
    EXPECT_EQ((std::vector<int32_t>{1, 2}), harnoch::WindowMeanFilter({1, 2}, 1, 2, 1));
    // A window far wider than the picture still repeats the edges: 1 x 2, size 4 (81 values):
    // (0,0) holds 5 x 9 ones and 4 x 9 twos: 117 / 81 = 1.44 -> 1.
    EXPECT_EQ(1, harnoch::WindowMeanFilter({1, 2}, 1, 2, 4)[0]);
    // Size 0 makes the filter return its input before any sums are built.
    EXPECT_EQ(values, harnoch::WindowMeanFilter(values, 3, 3, 0));
}

TEST(SampleAndMirror, EveryStepthFromTheFirstAndRowsReversed) {
    const std::vector<int32_t> values = {1, 2, 3, 4, 5,  //
                                         6, 7, 8, 9, 10,  //
                                         11, 12, 13, 14, 15};
    // Rows 0 and 2, columns 0, 2 and 4.
    EXPECT_EQ((std::vector<int32_t>{1, 3, 5, 11, 13, 15}), harnoch::SampleEveryStep(values, 3, 5, 2));
    // Step 3 leaves ceil(3 / 3) = 1 row and ceil(5 / 3) = 2 columns, taken from columns 0 and 3.
    EXPECT_EQ((std::vector<int32_t>{1, 4}), harnoch::SampleEveryStep(values, 3, 5, 3));
    // A step beyond both sizes still keeps the first value, since row 0 and column 0 are visited
    // before the step is added.
    EXPECT_EQ((std::vector<int32_t>{1}), harnoch::SampleEveryStep(values, 3, 5, 1 << 30));
    // With an odd width the middle column, 3, 8 and 13, stays in place.
    EXPECT_EQ((std::vector<int32_t>{5, 4, 3, 2, 1, 10, 9, 8, 7, 6, 15, 14, 13, 12, 11}),
              harnoch::MirrorRows(values, 3, 5));
}

}  // namespace
