// Stimulus and input signals: the sines' spectrum and the virtual signal against numpy
// (testdata/model/signal_reference.txt, make_signal_reference.py), the visual bitmap cases, the
// built-in visual course's given samples, the noise spectrum, and the bitmaps that are refused.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QZ_fMRIProcessing.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/windows_rand.h"

namespace {

// re and im grow together, one entry for each "input" line, so they always have equal length and a
// check on re.size() covers im as well. The position in the vector is the bin or sample number.
struct SignalReference {
    int frequencies = 0;
    std::vector<double> re, im;
    std::vector<float> virtualSignal;
};

// Parses line by line and picks the branch from the first word; a line of another kind is skipped.
// A file that can't be opened gives no lines, so the result keeps 0 frequencies and empty vectors,
// and the size assertions in the tests stop before anything is indexed.
SignalReference ReadSignalReference() {
    std::ifstream in(VELMORAN_SOURCE_DIR "/testdata/model/signal_reference.txt");
    SignalReference r;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        if (kind == "frequencies") f >> r.frequencies;
        if (kind == "input") {
            // The index k is read only to step past it. Values are stored in file order, so the
            // reference file has to list its bins in ascending order from 0, and likewise p for
            // the virtual signal.
            int k;
            double re, im;
            f >> k >> re >> im;
            r.re.push_back(re);
            r.im.push_back(im);
        }
        if (kind == "virtual") {
            int p;
            float v;
            f >> p >> v;
            r.virtualSignal.push_back(v);
        }
    }
    return r;
}

// A data root of its own for the bitmap, restored afterwards.
class VisualBitmapRoot {
public:
    // Order matters: the old root is saved before setenv replaces it. The process id in the
    // directory name keeps test processes running side by side apart. The ZQV/Task directories are
    // made here because the ofstream in Write creates a file but no directories.
    VisualBitmapRoot() {
        const char* old = std::getenv("VELMORAN_DATA_ROOT");
        if (old != nullptr) m_old = old;
        m_root = std::filesystem::temp_directory_path() / ("stimulus-root-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_root / "ZQV" / "Task");
        setenv("VELMORAN_DATA_ROOT", m_root.c_str(), 1);
    }
    // Removes the whole temporary tree, bitmaps included, then puts the environment back. An empty
    // m_old stands for "was not set", so the variable is unset in that case instead of being set
    // to an empty string.
    ~VisualBitmapRoot() {
        std::filesystem::remove_all(m_root);
        if (m_old.empty()) unsetenv("VELMORAN_DATA_ROOT");
        else setenv("VELMORAN_DATA_ROOT", m_old.c_str(), 1);
    }
    // A bitmap with the given header fields; the pixel rows as given (possibly fewer than announced).
    void Write(int32_t width, int32_t height, const std::vector<unsigned char>& rows, int16_t bits = 24,
               int32_t compression = 0) const {
        // A 14-byte file header followed by the 40-byte info header, 54 bytes in all. The bytes
        // not written below stay 0 through the initialiser.
        unsigned char h[54] = {'B', 'M'};
        auto put32 = [&](int at, int32_t v) {
            // Stores the value least significant byte first, as the bitmap format wants it,
            // whatever the host's byte order. The cast to unsigned keeps the shift well defined
            // for negative numbers: a height of -2 becomes FE FF FF FF.
            for (int b = 0; b < 4; ++b) h[at + b] = static_cast<unsigned char>((static_cast<uint32_t>(v) >> (8 * b)) & 0xFF);
        };
        // The file size comes from the bytes really given, not from width and height: 16 row bytes
        // give 70. A bitmap with too few rows therefore contradicts only its own dimensions.
        put32(2, 54 + static_cast<int32_t>(rows.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, width);
        put32(22, height);
        h[26] = 1;
        // Only the low byte of the bit depth is written and byte 29 stays 0, which is enough for
        // the depths 8 and 24 used here.
        h[28] = static_cast<unsigned char>(bits);
        put32(30, compression);
        // Opening for output truncates, so a second Write replaces the earlier bitmap completely.
        // The stream closes at the end of the method, which flushes the file before a test lets
        // the reader open it.
        std::ofstream out(QZ_fMRIProcessing::VisualStimulusPath(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(h), 54);
        out.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(rows.size()));
    }

private:
    std::filesystem::path m_root;
    std::string m_old;
};

TEST(StimulusSignals, SinesSpectrumEqualsNumpyAndUsesThirtyFrequencies) {
    const SignalReference reference = ReadSignalReference();
    ASSERT_EQ(reference.frequencies, 30);
    // Has to be an assertion that ends the test, because the loops below index the reference up to
    // 511 without a further check.
    ASSERT_EQ(reference.re.size(), 512u);
    QZ_fMRIProcessing q;
    complex_double* spectrum = q.ObtainInputFreqSignal();
    ASSERT_NE(spectrum, nullptr);
    // The tolerance is tied to the largest magnitude in the whole spectrum, not to each bin. Bins
    // close to zero would fail a relative comparison on rounding alone.
    double largest = 0.0;
    for (int k = 0; k < 512; ++k) largest = std::max(largest, std::hypot(reference.re[k], reference.im[k]));
    // numpy's vectorised sine differs from the C library's by a few units in the last place on
    // arguments up to 1600 rad, which the peaked spectrum shows at about 1e-9 of its largest bin.
    for (int k = 0; k < 512; ++k) {
        EXPECT_NEAR(spectrum[k].dbRe, reference.re[k], 1e-8 * largest) << k;
        EXPECT_NEAR(spectrum[k].dbIm, reference.im[k], 1e-8 * largest) << k;
    }
    EXPECT_EQ(spectrum[0].dbIm, 0.0);
    EXPECT_FALSE(q.pSignalRe);
    // The visual course's spectrum lands in the same buffer; its bin 0 is the sum of the 256 samples.
    complex_double* visual = q.ObtainVisualInputFSignal();
    // Both calls return the same address, so from here on spectrum shows the visual course. The
    // comparison with the sines' reference has to stand before this call.
    EXPECT_EQ(visual, spectrum);
    double sum = 0.0;
    for (int i = 0; i < 256; ++i) sum += QZ_fMRIProcessing::VisualTimeCourseValues()[i];
    EXPECT_NEAR(visual[0].dbRe, sum, 1e-9 * sum);
}

TEST(StimulusSignals, VisualTimeCourseHoldsItsGivenSamples) {
    const double* course = QZ_fMRIProcessing::VisualTimeCourseValues();
    const std::vector<std::pair<int, double>> given = {
        {0, 20.6504},    {1, 11.561},    {9, 32.0},      {59, 26.4959}, {60, 225.3496}, {62, 255.0},  {65, 83.3089},
        {66, 14.8293},   {126, 254.9837}, {130, 131.0488}, {191, 255.0}, {195, 181.9512}, {196, 14.065}, {255, 17.3496}};
    // EXPECT_DOUBLE_EQ accepts a difference of up to four units in the last place, so these
    // decimal samples are compared without a hand-picked tolerance.
    for (const auto& [sample, value] : given) EXPECT_DOUBLE_EQ(course[sample], value) << sample;
    for (int i = 0; i < 256; ++i) {
        EXPECT_GE(course[i], 11.561) << i;  // smallest at sample 1
        EXPECT_LE(course[i], 255.0) << i;
        // The check runs one way: a sample at the ceiling must be 62, 63 or 191. The list above
        // pins 62 and 191 to 255, while 63 is allowed to be there but not required to.
        if (course[i] == 255.0) { EXPECT_TRUE(i == 62 || i == 63 || i == 191) << i; }
    }
}

TEST(StimulusSignals, VirtualSignalEqualsNumpyConvolutionScaled) {
    const SignalReference reference = ReadSignalReference();
    ASSERT_EQ(reference.virtualSignal.size(), 4000u);
    VisualBitmapRoot root;
    // Two pixels of 3 bytes make 6, padded to a stride of 8, so two rows need exactly 16 bytes.
    root.Write(2, 2, std::vector<unsigned char>(16, 7));
    QZ_fMRIProcessing q;
    int count = 0;
    ASSERT_NE(q.ObtainVisualSignal(count), nullptr);  // leaves a buffer of 4 values
    ASSERT_EQ(count, 4);
    // count goes in holding 4 and must come back as 4000. The small buffer left by the visual call
    // makes this a test that the virtual signal gets room of its own size and doesn't write into
    // four values.
    float* signal = q.ObtainVirtualSignal(count);
    ASSERT_NE(signal, nullptr);
    EXPECT_EQ(count, 4000);
    float largest = 0.0f;
    for (int p = 0; p < 4000; ++p) {
        // Near the peak of 5 neighbouring floats lie about 4.8e-7 apart, so 1e-6 allows roughly
        // two float steps.
        EXPECT_NEAR(signal[p], reference.virtualSignal[p], 1e-6) << p;
        largest = std::max(largest, signal[p]);
    }
    EXPECT_NEAR(largest, 5.0f, 1e-5f);
}

TEST(StimulusSignals, VisualSignalReadsTheBlueBytesOfEachRow) {
    VisualBitmapRoot root;
    QZ_fMRIProcessing q;
    int count = 0;
    // 2 x 2: stride 8; the blue bytes are bytes 0, 3, 8 and 11.
    std::vector<unsigned char> rows(16, 200);
    // Each row starts at a multiple of the stride 8 and each pixel takes 3 bytes, blue first: 0
    // and 3 in the first row, 8 + 0 and 8 + 3 in the second.
    rows[0] = 10, rows[3] = 20, rows[8] = 30, rows[11] = 40;
    // 250 is larger than the greatest blue byte, 40. If padding were read it would also become the
    // maximum and change the scale of all four results, not just add a wrong value.
    rows[6] = rows[7] = 250;  // row padding, never read
    rows[1] = rows[2] = 0;
    // Together with the lines above this sets all 16 bytes, so nothing of the fill value 200 is
    // left.
    rows[4] = rows[5] = rows[9] = rows[10] = rows[12] = rows[13] = rows[14] = rows[15] = 0;
    root.Write(2, 2, rows);
    float* signal = q.ObtainVisualSignal(count);
    ASSERT_NE(signal, nullptr);
    ASSERT_EQ(count, 4);
    // The scaling maps the largest blue byte to just under 10: value * 10 / (40 + 0.00001). It is
    // worked out in double and narrowed once at the end, which is what lets the loop below compare
    // for exact equality.
    const float expected[4] = {static_cast<float>(10 * 10.0 / 40.00001), static_cast<float>(20 * 10.0 / 40.00001),
                               static_cast<float>(30 * 10.0 / 40.00001), static_cast<float>(40 * 10.0 / 40.00001)};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(signal[i], expected[i]) << i;

    // One row of three pixels is 9 bytes, padded to 12. The smaller image also shows that count
    // follows the new bitmap, 3 after 4.
    root.Write(3, 1, std::vector<unsigned char>(12, 255));
    signal = q.ObtainVisualSignal(count);
    ASSERT_NE(signal, nullptr);
    ASSERT_EQ(count, 3);
    // 255 * 10 / 255.00001 is about 10 - 3.9e-7, less than half a float step below 10, so it
    // rounds to exactly 10.0f. With 40 as the maximum the gap is 2.5e-6 and the result stays below
    // 10.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(signal[i], 10.0f);
    // In an all-black bitmap the maximum is 0. The small addend in the divisor keeps this from
    // being 0 / 0, so the expected result is plain zeros and not NaN.
    root.Write(3, 1, std::vector<unsigned char>(12, 0));
    signal = q.ObtainVisualSignal(count);
    ASSERT_NE(signal, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(signal[i], 0.0f);
}

TEST(StimulusSignals, BadBitmapsAreRefused) {
    // bytes is the amount of pixel data really written, kept apart from width and height so that a
    // case can let the header and the data disagree.
    struct BadBitmap { const char* what; int32_t width, height; size_t bytes; int16_t bits; int32_t compression; };
    // The cases fail for different reasons. 100000 x 100000 pixels would need 3e10 bytes, more
    // than a 32-bit size can hold, and the short one announces 2 rows of 8 bytes but carries 12
    // instead of 16.
    const std::vector<BadBitmap> cases = {
        {"compressed", 2, 2, 16, 24, 1},
        {"8-bit", 4, 2, 8, 8, 0},
        {"zero width", 0, 2, 16, 24, 0},
        {"top-down (negative height)", 2, -2, 16, 24, 0},
        {"huge", 100000, 100000, 16, 24, 0},
        {"shorter than its header says", 2, 2, 12, 24, 0},
    };
    VisualBitmapRoot root;
    for (const BadBitmap& c : cases) {
        SCOPED_TRACE(c.what);
        root.Write(c.width, c.height, std::vector<unsigned char>(c.bytes, 9), c.bits, c.compression);
        // Declared before the object that holds its address, so it is destroyed after it. A new
        // sink for each case makes the message count below belong to that case alone.
        RecordingSink sink;
        QZ_fMRIProcessing q;
        q.SetMessageSink(&sink);
        // The -1 is a marker that no successful read would give; finding it again after the call
        // proves that a refusal leaves the caller's count alone.
        int count = -1;
        EXPECT_EQ(q.ObtainVisualSignal(count), nullptr);
        EXPECT_EQ(count, -1);
        EXPECT_EQ(sink.messages.size(), 1u);
        EXPECT_FALSE(q.pVirtualSignal);
    }
    // The loop's last bitmap is still on disk at this point. Removing it turns the next call into
    // the missing-file case, the only one whose message text is compared.
    std::filesystem::remove(QZ_fMRIProcessing::VisualStimulusPath());
    RecordingSink sink;
    QZ_fMRIProcessing q;
    q.SetMessageSink(&sink);
    int count = -1;
    EXPECT_EQ(q.ObtainVisualSignal(count), nullptr);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], "Opening file failed");
}

TEST(StimulusSignals, NoiseSpectrumFromTheFixedSeed) {
    RecordingSink sink;
    QZ_fMRIProcessing q;
    q.SetMessageSink(&sink);
    // Without NoiseSignalInitialize the call must refuse with null and one message, so the order
    // of use is initialise, obtain, uninitialise.
    EXPECT_EQ(q.ObtainNoiseFreqSignal(), nullptr);  // before its initialisation
    EXPECT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(q.NoiseSignalInitialize(), 1);
    complex_double* noise = q.ObtainNoiseFreqSignal();
    ASSERT_NE(noise, nullptr);
    // Bin 0 is the sum of the 512 samples r * 0.01 / 32767.000000001, r from the Windows generator at seed 1000.
    WindowsRandom random(1000);
    double sum = 0.0;
    // The draws have to be taken in the same number and from the same seed as the member takes
    // them. A draw of 0 gives 0 and the generator's largest draw, 32767, stays just below 0.01.
    for (int i = 0; i < 512; ++i) sum += random.Next() * 0.01 / 32767.000000001;
    EXPECT_NEAR(noise[0].dbRe, sum, 1e-12);
    const complex_double again = q.ObtainNoiseFreqSignal()[7];
    EXPECT_EQ(again.dbRe, noise[7].dbRe);
    // All reads through noise stand before this call, because the two buffers checked below are
    // expected to be empty after it.
    EXPECT_EQ(q.NoiseSignalUninitialize(), 1);
    EXPECT_FALSE(q.pNoiseSpectrum);
    EXPECT_FALSE(q.pFFTRe);
}

}  // namespace
