/*
 * Runs BandPassFilter on small synthetic series and compares the result with closed forms, with
 * numpy, and with FilterOneSeries, a plain one-voxel version of the same steps. The filter works
 * on a 512-point spectrum with the zero frequency at bin 256 and keeps the bins of two ranges,
 * ends included. It overwrites the image it is given and returns the same pointer, so tests that
 * need the input afterwards keep a copy or build it twice. Refused input gives a null pointer and
 * one message.
 */
#include "QZ_fMRIProcessing.h"
#include "support/python_reference.h"
#include "velmoran_common/message_sink.h"
#include "support/test_images.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {
constexpr double kPi = 3.14159265358979323846;
// The ranges mirror each other about bin 256: 151 and 361 lie 105 bins away from it, 253 and 259
// lie 3 away.
const BANDPASSPAR kJobBins{151, 253, 259, 361};  // TR 2 s, 0.003 - 0.103 Hz

// One voxel holding a cosine of m cycles per 512 samples. With nt = 512 it falls exactly on bins
// 256 - m and 256 + m and leaks into no others.
ImagePtr CosineSeries(int m, int nt) {
    ImagePtr image = MakeImage(1, 1, 1, nt, DT_FLOAT32_CODE);
    for (int t = 0; t < nt; ++t) Voxels<float>(image)[t] = static_cast<float>(std::cos(2 * kPi * m * t / 512.0));
    return image;
}

// The per-voxel routine spelled out with the object's own scalar transforms: mean out, filter, mean
// back only with the zero-frequency bin 256 in the band.
std::vector<double> FilterOneSeries(QZ_fMRIProcessing& q, const std::vector<double>& series, const BANDPASSPAR& bins) {
    q.FilterInitialize();
    double* sr = q.pSignalRe.get();
    double* si = q.pSignalIm.get();
    // Clearing the whole buffer pads a series shorter than 512 with zeros and removes what an
    // earlier voxel left behind.
    std::fill(sr, sr + 513, 0.0);
    std::fill(si, si + 513, 0.0);
    // The mean is taken over the real samples, not over the 512 padded ones, so the series must
    // not be empty.
    double mean = 0.0;
    for (double v : series) mean += v;
    mean /= static_cast<double>(series.size());
    // The alternating sign moves the spectrum by 256 bins, which puts the zero frequency at bin
    // 256, where the band ranges expect it.
    for (size_t t = 0; t < series.size(); ++t) sr[t] = (t % 2 == 0 ? 1.0 : -1.0) * (series[t] - mean);
    double *fr, *fi, *pr, *pi;
    // 512 is 2 to the power 9. The spectrum comes back through fr and fi, which must not share
    // memory with sr and si, because those are cleared next to collect the kept bins.
    q.ForwardFFT(sr, si, 512, 9, &fr, &fi);
    std::fill(sr, sr + 513, 0.0);
    std::fill(si, si + 513, 0.0);
    // Both ends are copied, and a range whose start lies past its end copies nothing.
    for (int k = bins.nBand1Start; k <= bins.nBand1End; ++k) sr[k] = fr[k], si[k] = fi[k];
    for (int k = bins.nBand2Start; k <= bins.nBand2End; ++k) sr[k] = fr[k], si[k] = fi[k];
    q.InverseFFT(sr, si, 512, 9, &pr, &pi);
    // {240, 256, 1, 0} holds bin 256 and gets the mean back; {151, 253, 259, 361} does not, so its
    // output swings around zero.
    const bool zeroFrequency = (bins.nBand1Start <= 256 && 256 <= bins.nBand1End) ||
                               (bins.nBand2Start <= 256 && 256 <= bins.nBand2End);
    std::vector<double> out(series.size());
    // The same alternating sign a second time undoes the shift, since (-1)^t squared is 1. The
    // padded tail of the inverse transform is dropped.
    for (size_t t = 0; t < series.size(); ++t) out[t] = (t % 2 == 0 ? 1.0 : -1.0) * pr[t] + (zeroFrequency ? mean : 0.0);
    return out;
}
}  // namespace

TEST(BandPass, CosineInsideTheBandPassesAndOutsideIsRemoved) {
    KVQ_fMRIProcessing processing;
    processing.FilterInitialize();
    ImagePtr passed = CosineSeries(20, 512);
    BANDPASSPAR around{230, 240, 272, 282};  // holds bins 236 and 276
    ASSERT_EQ(processing.BandPassFilter(passed.get(), &around), passed.get());
    for (int t = 0; t < 512; ++t)
        ASSERT_NEAR(Voxels<float>(passed)[t], std::cos(2 * kPi * 20 * t / 512.0), 1e-6) << t;

    ImagePtr removed = CosineSeries(20, 512);
    // Bins 236 and 276 fall in the gap between 220 and 292, so nothing of the cosine is kept.
    BANDPASSPAR away{180, 220, 292, 332};
    ASSERT_EQ(processing.BandPassFilter(removed.get(), &away), removed.get());
    for (int t = 0; t < 512; ++t) ASSERT_NEAR(Voxels<float>(removed)[t], 0.0, 1e-6) << t;

    ImagePtr empty = CosineSeries(20, 512);
    // Both ranges start past their end and are therefore empty. That is a valid band, and the
    // output is exactly zero, not merely close to it.
    BANDPASSPAR none{10, 9, 300, 299};
    processing.BandPassFilter(empty.get(), &none);
    for (int t = 0; t < 512; ++t) ASSERT_EQ(Voxels<float>(empty)[t], 0.0f) << t;
    processing.FilterUninitialize();
}

TEST(BandPass, RandomSeriesMatchesNumpy) {
    const int nx = 5, ny = 3, nz = 2, nt = 230, voxels = nx * ny * nz;
    ImagePtr image = MakeImage(nx, ny, nz, nt, DT_FLOAT32_CODE);
    std::mt19937 rng(11);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<double> input(static_cast<size_t>(voxels) * nt);
    // The reference input takes the value already rounded to float, so both sides filter identical
    // numbers. Voxels vary fastest, which is why the script reshapes to 230 rows, one per time
    // point. Its slices exclude their end: 151:254 means bins 151 to 253.
    for (size_t i = 0; i < input.size(); ++i) input[i] = Voxels<float>(image)[i] = normal(rng);
    const std::string script =
        "import sys, numpy as np\n"
        "x = np.fromfile(sys.argv[1]).reshape(230, -1)\n"
        "x = x - x.mean(axis=0)\n"
        "sign = (-1.0) ** np.arange(230)[:, None]\n"
        "keep = np.zeros(512, bool); keep[151:254] = True; keep[259:362] = True\n"
        "f = np.fft.fft(x * sign, 512, axis=0) * keep[:, None]\n"
        "y = np.fft.ifft(f, axis=0).real[:230] * sign\n"
        "y.astype(np.float64).tofile(sys.argv[2])\n";
    const std::vector<double> reference = RunPythonReference(script, input);
    ASSERT_EQ(reference.size(), input.size());
    // FilterInitialize is not called here, unlike in the cosine test: the filter has to work
    // without it.
    KVQ_fMRIProcessing processing;
    BANDPASSPAR bins = kJobBins;
    ASSERT_EQ(processing.BandPassFilter(image.get(), &bins), image.get());
    for (size_t i = 0; i < input.size(); ++i) ASSERT_NEAR(Voxels<float>(image)[i], reference[i], 1e-6) << i;
}

TEST(BandPass, EveryVoxelGetsTheOneVoxelRoutineResultOnAnyThreadCount) {
    // 13 x 7 x 5 voxels: not a multiple of the lanes filtered together.
    const int nx = 13, ny = 7, nz = 5, nt = 97, voxels = nx * ny * nz;
    ImagePtr first = MakeImage(nx, ny, nz, nt, DT_FLOAT32_CODE);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> uniform(-500.0f, 500.0f);
    for (int i = 0; i < voxels * nt; ++i) Voxels<float>(first)[i] = uniform(rng);
    ImagePtr second = MakeImage(nx, ny, nz, nt, DT_FLOAT32_CODE);
    std::memcpy(second->data, first->data, static_cast<size_t>(NiftiDataBytes(first.get())));
    // Filtering overwrites both images, so the one-voxel check further down needs this copy of the
    // input.
    std::vector<double> original(Voxels<float>(first), Voxels<float>(first) + voxels * nt);

    QZ_fMRIProcessing q;
    BANDPASSPAR bins = kJobBins;
    ::setenv("VELMORAN_THREADS", "1", 1);
    q.BandPassFilter(first.get(), &bins);
    ::unsetenv("VELMORAN_THREADS");
    q.BandPassFilter(second.get(), &bins);
    // Comparing bytes instead of using a tolerance means that the way the work is split may not
    // change even the last bit of a result.
    ASSERT_EQ(std::memcmp(first->data, second->data, static_cast<size_t>(NiftiDataBytes(first.get()))), 0);

    // The first voxel, two neighbours on either side of a multiple of eight, and the last one,
    // 454. As 455 = 56 x 8 + 7, the last voxel would sit in an incomplete group of eight.
    for (int v : {0, 7, 8, voxels - 1}) {
        std::vector<double> series(nt);
        for (int t = 0; t < nt; ++t) series[t] = original[static_cast<size_t>(t) * voxels + v];
        const std::vector<double> expected = FilterOneSeries(q, series, bins);
        // Exact equality holds only if the filter does the same double arithmetic in the same
        // order as FilterOneSeries and narrows to float at the very end. Reordering sums in either
        // one can break this.
        for (int t = 0; t < nt; ++t) ASSERT_EQ(Voxels<float>(second)[t * voxels + v], static_cast<float>(expected[t]));
    }
}

TEST(BandPass, Int16ResultsTruncateTowardZeroAndSaturate) {
    KVQ_fMRIProcessing processing;
    // Only the zero-frequency bin (256 of the centred spectrum): an impulse of 1382 becomes the
    // constant 1382/512 = 2.699, stored as 2; an impulse of -1382 gives -2.699, stored as -2.
    ImagePtr impulse = MakeImage(2, 1, 1, 512, DT_INT16_CODE);
    Voxels<int16_t>(impulse)[0] = 1382;
    Voxels<int16_t>(impulse)[1] = -1382;
    // The second range is empty. A series without its mean has nothing in bin 256, so the whole
    // output is the mean that is given back.
    BANDPASSPAR zeroFrequency{256, 256, 1, 0};
    processing.BandPassFilter(impulse.get(), &zeroFrequency);
    for (int t = 0; t < 512; ++t) {
        // The image has two voxels per time point, so voxel 0 lies at even indices and voxel 1 at
        // odd ones.
        ASSERT_EQ(Voxels<int16_t>(impulse)[2 * t], 2) << t;
        ASSERT_EQ(Voxels<int16_t>(impulse)[2 * t + 1], -2) << t;
    }

    // A full-scale step, low-passed, overshoots (Gibbs): the overshoot saturates instead of wrapping.
    ImagePtr step = MakeImage(1, 1, 1, 512, DT_INT16_CODE);
    ImagePtr stepFloat = MakeImage(1, 1, 1, 512, DT_FLOAT32_CODE);
    for (int t = 0; t < 512; ++t) {
        Voxels<int16_t>(step)[t] = t < 256 ? 32767 : -32768;
        Voxels<float>(stepFloat)[t] = t < 256 ? 32767.0f : -32768.0f;
    }
    BANDPASSPAR symmetric{212, 255, 256, 300};  // low frequencies, both signs
    processing.BandPassFilter(step.get(), &symmetric);
    processing.BandPassFilter(stepFloat.get(), &symmetric);
    int saturatedHigh = 0, saturatedLow = 0;
    for (int t = 0; t < 512; ++t) {
        // The float twin shows how far the filtered step really goes and so picks the samples that
        // must be clamped. A value of 33000 that wrapped would be stored as -32536.
        const float exact = Voxels<float>(stepFloat)[t];
        const int16_t stored = Voxels<int16_t>(step)[t];
        if (exact >= 32767.0f) {
            EXPECT_EQ(stored, 32767) << t;
            ++saturatedHigh;
        } else if (exact <= -32768.0f) {
            EXPECT_EQ(stored, -32768) << t;
            ++saturatedLow;
        }
    }
    // Without an overshoot on each side the loop above would have checked nothing and still
    // passed.
    EXPECT_GT(saturatedHigh, 0);
    EXPECT_GT(saturatedLow, 0);
}

TEST(BandPass, OtherTypesAreReturnedUntouched) {
    KVQ_fMRIProcessing processing;
    ImagePtr bytes = MakeImage(2, 2, 1, 10, DT_UINT8_CODE);
    std::memset(bytes->data, 5, 40);
    BANDPASSPAR bins = kJobBins;
    // An unsupported type is not a refusal: the same image comes back instead of a null pointer.
    // The band leaves out bin 256, so filtering the constant 5 would have turned it into 0.
    EXPECT_EQ(processing.BandPassFilter(bytes.get(), &bins), bytes.get());
    for (int i = 0; i < 40; ++i) EXPECT_EQ(static_cast<uint8_t*>(bytes->data)[i], 5);
}

TEST(BandPass, BinsOutsideTheSpectrumAndLongSeriesAreRefused) {
    KVQ_fMRIProcessing processing;
    RecordingSink sink;
    processing.SetMessageSink(&sink);
    struct Case {
        BANDPASSPAR bins;
        int nt;
    };
    // TR 3 s and 0.2 Hz give k = 307: bins -51 .. 563.
    const Case cases[] = {{{-51, 253, 259, 563}, 230}, {{151, 253, 259, 512}, 230}, {kJobBins, 513}};
    // The first case leaves the spectrum at both ends, the second by one bin (511 is the last),
    // and the third has good bins but one sample more than the 512-point transform holds.
    for (const Case& c : cases) {
        ImagePtr image = MakeImage(1, 1, 1, c.nt, DT_FLOAT32_CODE);
        for (int t = 0; t < c.nt; ++t) Voxels<float>(image)[t] = static_cast<float>(t);
        BANDPASSPAR bins = c.bins;
        EXPECT_EQ(processing.BandPassFilter(image.get(), &bins), nullptr);
        // The ramp must survive, so the checks have to come before the first write to the image.
        for (int t = 0; t < c.nt; ++t) ASSERT_EQ(Voxels<float>(image)[t], static_cast<float>(t));
    }
    EXPECT_EQ(sink.messages.size(), 3u);
}

TEST(BandPass, LargerSecondSubjectAfterASmallerFirst) {
    KVQ_fMRIProcessing processing;
    processing.FilterInitialize();
    BANDPASSPAR bins = kJobBins;
    ImagePtr small = MakeImage(3, 3, 2, 120, DT_INT16_CODE);
    ImagePtr large = MakeImage(17, 9, 6, 300, DT_INT16_CODE);
    for (int i = 0; i < large->nvox; ++i) Voxels<int16_t>(large)[i] = static_cast<int16_t>((i * 37) % 2000);
    EXPECT_EQ(processing.BandPassFilter(small.get(), &bins), small.get());
    // One object goes from 18 voxels at 120 time points to 918 voxels at 300, so working storage
    // sized for the first subject must not be reused as it is.
    EXPECT_EQ(processing.BandPassFilter(large.get(), &bins), large.get());
    processing.FilterUninitialize();
}

TEST(BandPass, ASeriesOnABaselineDoesNotRingAtItsEnds) {
    // 1000 + 20 sin(2 pi 0.04 Hz t TR), TR 2 s, 128 volumes, band 0.01 - 0.08 Hz (bins 174..246 and
    // 266..338). numpy reference: the same filter of the demeaned series.
    const int nt = 128;
    const BANDPASSPAR band{174, 246, 266, 338};
    std::vector<double> input(nt), rhythm(nt);
    for (int t = 0; t < nt; ++t) {
        rhythm[t] = 20.0 * std::sin(2 * kPi * 0.04 * 2.0 * t);
        // Zero padding would turn a baseline left in the series into a step of 1000 at its end,
        // and the in-band part of that step would swamp a rhythm of 20. Taking the mean out first
        // prevents this.
        input[t] = 1000.0 + rhythm[t];
    }
    const std::string script =
        "import sys, numpy as np\n"
        "x = np.fromfile(sys.argv[1]); nt = len(x); t = np.arange(nt)\n"
        "sign = (-1.0) ** t\n"
        "keep = np.zeros(512, bool); keep[174:247] = True; keep[266:339] = True\n"
        "def band(v): return np.fft.ifft(np.fft.fft(v * sign, 512) * keep).real[:nt] * sign\n"
        "ref = band(x - x.mean())\n"
        "rhythm = 20 * np.sin(2 * np.pi * 0.08 * t)\n"
        "swing = np.abs(ref - rhythm).max()\n"
        "np.concatenate([ref, [swing]]).tofile(sys.argv[2])\n";
    const std::vector<double> reference = RunPythonReference(script, input);
    ASSERT_EQ(reference.size(), static_cast<size_t>(nt + 1));
    // The script appends one value to the filtered series: the largest distance between numpy's
    // result and the pure rhythm.
    const double referenceSwing = reference[nt];

    for (int32_t datatype : {DT_FLOAT32_CODE, DT_INT16_CODE}) {
        ImagePtr image = MakeImage(1, 1, 1, nt, datatype);
        for (int t = 0; t < nt; ++t) {
            // At t = 1 the input is about 1009.64, which is stored as 1010 in the int16 image.
            if (datatype == DT_FLOAT32_CODE) Voxels<float>(image)[t] = static_cast<float>(input[t]);
            else Voxels<int16_t>(image)[t] = static_cast<int16_t>(std::lround(input[t]));
        }
        KVQ_fMRIProcessing processing;
        BANDPASSPAR bins = band;
        ASSERT_EQ(processing.BandPassFilter(image.get(), &bins), image.get());
        std::vector<double> out(nt);
        for (int t = 0; t < nt; ++t)
            out[t] = datatype == DT_FLOAT32_CODE ? Voxels<float>(image)[t] : Voxels<int16_t>(image)[t];
        // int16: the input rounded to whole numbers and the output truncated.
        const double tolerance = datatype == DT_FLOAT32_CODE ? 1e-3 : 1.6;
        double swing = 0.0, sinPart = 0.0, cosPart = 0.0;
        for (int t = 0; t < nt; ++t) {
            ASSERT_NEAR(out[t], reference[t], tolerance) << datatype << " " << t;
            swing = std::max(swing, std::fabs(out[t] - rhythm[t]));
            // Projecting on both sine and cosine measures the amplitude whatever the phase. A sine
            // of amplitude 20 sums to about 20 x 128 / 2 = 1280, and 2 x 1280 / 128 gives 20
            // again.
            sinPart += out[t] * std::sin(2 * kPi * 0.08 * t);
            cosPart += out[t] * std::cos(2 * kPi * 0.08 * t);
        }
        // The in-band rhythm keeps its amplitude (the series spans about 10 of its periods).
        const double amplitude = 2.0 * std::hypot(sinPart, cosPart) / nt;
        // The margin of 1 is needed because 128 x 0.08 = 10.24 periods is not a whole number, so
        // the projection is only approximate.
        EXPECT_NEAR(amplitude, 20.0, 1.0) << datatype;
        EXPECT_LE(swing, referenceSwing + tolerance) << datatype;
        // This fixed limit does not depend on numpy, so it still catches ringing that the
        // reference might share.
        EXPECT_LT(swing, 12.0) << datatype;
    }
}

TEST(BandPass, AZeroFrequencyBandKeepsTheSeriesLevel) {
    // With bin 256 in the band the mean is given back: a constant series passes unchanged.
    ImagePtr image = MakeImage(1, 1, 1, 100, DT_FLOAT32_CODE);
    for (int t = 0; t < 100; ++t) Voxels<float>(image)[t] = 1000.0f;
    KVQ_fMRIProcessing processing;
    // Only the first range counts, and it ends on bin 256. The constant series is all zeros once
    // its mean is out, so the output is the mean alone.
    BANDPASSPAR lowPass{240, 256, 1, 0};
    ASSERT_EQ(processing.BandPassFilter(image.get(), &lowPass), image.get());
    for (int t = 0; t < 100; ++t) ASSERT_NEAR(Voxels<float>(image)[t], 1000.0f, 1e-3) << t;
}

TEST(BandPass, AMissingSeriesOrBandIsRefusedWithAMessage) {
    struct Case {
        const char* name;
        ImagePtr image;
        bool band;
        std::string message;
    };
    ImagePtr empty = MakeImage(1, 1, 1, 10, DT_FLOAT32_CODE);
    std::free(empty->data);
    // Cleared so that the image's own cleanup does not free the block a second time.
    empty->data = nullptr;
    ImagePtr noVoxels = MakeImage(0, 1, 1, 10, DT_FLOAT32_CODE);
    const std::string noSeries = "The band-pass filter was given no series or no band; nothing was filtered.";
    const std::string noData = "The series to filter holds no voxels, or fewer than its dimensions say; nothing was "
                               "filtered.";
    Case cases[] = {
        {"no image", nullptr, true, noSeries},
        {"no band", MakeImage(1, 1, 1, 10, DT_FLOAT32_CODE), false, noSeries},
        {"no voxel block", std::move(empty), true, noData},
        {"empty grid", std::move(noVoxels), true, noData},
    };
    // A new processor and sink for each case let the message count start from zero.
    for (Case& c : cases) {
        KVQ_fMRIProcessing processing;
        RecordingSink sink;
        processing.SetMessageSink(&sink);
        BANDPASSPAR bins = kJobBins;
        EXPECT_EQ(processing.BandPassFilter(c.image.get(), c.band ? &bins : nullptr), nullptr) << c.name;
        // This has to stop the test on failure, because the next line reads the first message.
        ASSERT_EQ(sink.messages.size(), 1u) << c.name;
        EXPECT_EQ(sink.messages[0], c.message) << c.name;
    }
}
