// DICOMReadBuffer against pydicom on real files: sizes, the rescaled values of the first frame and
// the window; files it cannot show give one message and no outputs.
#include "harnoch/KVQ_Harnoch.h"
#include "harnoch_test_support.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// One line of the expected values. sum and squares do not notice pixels that change places;
// weighted, which multiplies by position, does, and first and last pin both ends.
struct PydicomFacts {
    std::string name;
    int rows = 0, columns = 0, centre = 0, width = 0, lo = 0, hi = 0;
    long long sum = 0, weighted = 0, squares = 0;
    int first = 0, last = 0;
};

// Skips blank lines and lines beginning with #; the others are split at white space in the order
// of the extraction below. A file that cannot be opened gives an empty list, which the count
// assertion in the caller catches.
std::vector<PydicomFacts> ReadExpected() {
    std::ifstream in(std::string(VELMORAN_TEST_DATA) + "/dicom/expected.txt");
    std::vector<PydicomFacts> facts;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        PydicomFacts f;
        fields >> f.name >> f.rows >> f.columns >> f.centre >> f.width >> f.lo >> f.hi >> f.sum >> f.weighted >>
            f.squares >> f.first >> f.last;
        facts.push_back(f);
    }
    return facts;
}

// The pointers are borrowed from the KVQ_Harnoch object that filled them, and the next Read on it
// makes them invalid.
struct ReadResult {
    int ok = 0;
    DICOMIMAGEINFHEAD* header = nullptr;
    char* description = nullptr;
    int* stored = nullptr;
    int* pixels = nullptr;
};

ReadResult Read(KVQ_Harnoch& harnoch, const std::filesystem::path& path) {
    ReadResult r;
    r.ok = harnoch.DICOMReadBuffer(path.string(), &r.header, &r.description, &r.stored, &r.pixels);
    return r;
}

TEST(DicomRead, MatchesPydicomOnItsSampleFiles) {
    const std::vector<PydicomFacts> expected = ReadExpected();
    ASSERT_EQ(expected.size(), 5u);
    KVQ_Harnoch harnoch;
    RecordedMessages messages;
    harnoch.SetMessageSink(&messages);
    for (const PydicomFacts& f : expected) {
        SCOPED_TRACE(f.name);
        // The object is reused for every file, so r must be used up before the next round replaces
        // its buffers.
        const ReadResult r = Read(harnoch, kPydicomFiles / f.name);
        ASSERT_EQ(r.ok, 1);
        ASSERT_NE(r.header, nullptr);
        ASSERT_NE(r.pixels, nullptr);
        EXPECT_EQ(r.header->nRows, f.rows);
        EXPECT_EQ(r.header->nColumns, f.columns);
        EXPECT_EQ(r.header->nWindowCenter, f.centre);
        EXPECT_EQ(r.header->nWindowWidth, f.width);
        EXPECT_EQ(r.header->nMinValue, f.lo);
        EXPECT_EQ(r.header->nMaxValue, f.hi);
        long long sum = 0, weighted = 0, squares = 0;
        const int count = f.rows * f.columns;
        for (int i = 0; i < count; ++i) {
            sum += r.pixels[i];
            // Weights run from 1 to 9973 and start again, so the total depends on order: 5, 7
            // gives 5 x 1 + 7 x 2 = 19 and 7, 5 gives 17, though both sum to 12. The cast comes
            // before the product, which would otherwise be worked out in int and could overflow.
            weighted += static_cast<long long>(r.pixels[i]) * (i % 9973 + 1);
            squares += static_cast<long long>(r.pixels[i]) * r.pixels[i];
        }
        EXPECT_EQ(sum, f.sum);
        EXPECT_EQ(weighted, f.weighted);
        EXPECT_EQ(squares, f.squares);
        EXPECT_EQ(r.pixels[0], f.first);
        EXPECT_EQ(r.pixels[count - 1], f.last);
    }
    EXPECT_TRUE(messages.texts.empty());
}

TEST(DicomRead, TheFixedOffsetsHoldRowsColumnsAndWindow) {
    KVQ_Harnoch harnoch;
    const ReadResult r = Read(harnoch, kPydicomFiles / "CT_small.dcm");
    ASSERT_EQ(r.ok, 1);
    // Reads the record through raw bytes, as a caller that knows only the offsets does; memcpy
    // takes four bytes out without an aliasing or alignment problem.
    const auto* bytes = reinterpret_cast<const unsigned char*>(r.header);
    auto at = [bytes](int offset) {
        int32_t v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    };
    EXPECT_EQ(at(8), 128);
    EXPECT_EQ(at(12), 128);
    EXPECT_EQ(at(24), 135);
    EXPECT_EQ(at(28), 2063);
    // CT_small carries a rescale intercept of -1024: stored values and shown values differ by it.
    EXPECT_EQ(r.pixels[0] - r.stored[0], -1024);
    EXPECT_STREQ(r.description, "128 x 128, 16 bits, MONOCHROME2");
}

// pydicom cannot decode JPEG-LS without extra packages; the same picture stored uncompressed is the
// reference.
TEST(DicomRead, JpegLsLosslessGivesTheSamePixelsAsTheUncompressedFile) {
    KVQ_Harnoch harnoch;
    const ReadResult plain = Read(harnoch, kPydicomFiles / "MR_small.dcm");
    ASSERT_EQ(plain.ok, 1);
    // Copied out, because the second read on the same object replaces the buffer that plain.pixels
    // points to.
    const std::vector<int> reference(plain.pixels, plain.pixels + 64 * 64);
    const ReadResult jpegLs = Read(harnoch, kPydicomFiles / "MR_small_jpeg_ls_lossless.dcm");
    ASSERT_EQ(jpegLs.ok, 1);
    EXPECT_EQ(std::vector<int>(jpegLs.pixels, jpegLs.pixels + 64 * 64), reference);
}

TEST(DicomRead, UnshowableFilesGiveOneMessageAndNoOutputs) {
    ScratchFolder folder("unshowable");
    // Plain text behind a .dcm name: the content has to decide, not the extension.
    const std::filesystem::path text = folder.path() / "letter.dcm";
    std::ofstream(text) << "not a DICOM file at all\n";
    struct Case {
        std::filesystem::path path;
        const char* reason;
    };
    const std::vector<Case> cases = {
        // The DICOM library's own error line stands in the message.
        {kPydicomFiles / "MR_truncated.dcm", "DcmElement: PixelData (7fe0,0010) larger (8192) than remaining bytes"},
        {kPydicomFiles / "JPEG2000.dcm", "cannot decode"},
        {kPydicomFiles / "MR_small_jp2klossless.dcm", "cannot decode"},
        {kPydicomFiles / "SC_rgb_small_odd.dcm", "colour"},
        {kPydicomFiles / "rtplan.dcm", "no image"},
        {text, ""},
        {folder.path() / "missing.dcm", ""},
    };
    KVQ_Harnoch harnoch;
    // The DICOM library's own log reaches the person only inside the message: nothing of it is
    // written to the terminal.
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // A new recorder for each file, so the count of one below is for this call alone; it is
        // installed again since the last one ended with its round.
        RecordedMessages messages;
        harnoch.SetMessageSink(&messages);
        ReadResult r;
        // Any value but null will do: the test never follows these pointers, and the checks below
        // show that the failed call itself set them to null.
        r.header = reinterpret_cast<DICOMIMAGEINFHEAD*>(1);
        r.pixels = reinterpret_cast<int*>(1);
        r.ok = harnoch.DICOMReadBuffer(c.path.string(), &r.header, &r.description, &r.stored, &r.pixels);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.header, nullptr);
        EXPECT_EQ(r.description, nullptr);
        EXPECT_EQ(r.stored, nullptr);
        EXPECT_EQ(r.pixels, nullptr);
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_NE(messages.texts[0].find(c.path.string()), std::string::npos);
        EXPECT_NE(messages.texts[0].find(c.reason), std::string::npos) << messages.texts[0];
    }
    const std::string terminal = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // gtest prints failed expectations to standard output as well, so it is searched for the
    // library's text and not required to be empty.
    EXPECT_EQ(terminal.find("DcmElement"), std::string::npos) << terminal;
}

}  // namespace
