/*
 * Checks the forward and inverse transforms against an impulse, numpy and refused sizes. The
 * fixture prepares the work arrays through FilterInitialize before each test; a test then fills
 * the pSignal pair, calls a transform with the size and its base-2 logarithm, and reads the result
 * through the pointers it sets, which lead into arrays the object owns. The forward call
 * overwrites its input pair, so a test refills it before each further transform it compares.
 */
#include "QZ_fMRIProcessing.h"
#include "support/python_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

class FftTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(q.FilterInitialize(), 1); }
    void Clear() {
        // All 513 entries are zeroed, one more than the largest transform here uses, so nothing of
        // an earlier signal stays behind.
        for (int i = 0; i < 513; ++i) q.pSignalRe.get()[i] = q.pSignalIm.get()[i] = 0.0;
    }
    QZ_fMRIProcessing q;
};

TEST_F(FftTest, ImpulseTransformsToOneInEveryBinAndBack) {
    Clear();
    q.pSignalRe.get()[0] = 1.0;
    double* re = nullptr;
    double* im = nullptr;
    ASSERT_EQ(q.ForwardFFT(q.pSignalRe.get(), q.pSignalIm.get(), 512, 9, &re, &im), 1);
    EXPECT_EQ(re, q.pFFTRe.get());
    for (int k = 0; k < 512; ++k) {
        ASSERT_EQ(re[k], 1.0) << k;
        ASSERT_EQ(im[k], 0.0) << k;
        ASSERT_EQ(q.pSignalRe.get()[k], 1.0) << k;  // the input pair now holds the magnitude
    }
    double spectrum[512];
    std::copy(re, re + 512, spectrum);
    Clear();
    std::copy(spectrum, spectrum + 512, q.pSignalRe.get());
    // 512 ones sum to 512 at t = 0, so the expected 1.0 holds only if the inverse divides by the
    // size.
    ASSERT_EQ(q.InverseFFT(q.pSignalRe.get(), q.pSignalIm.get(), 512, 9, &re, &im), 1);
    EXPECT_EQ(re, q.pIFFTRe.get());
    for (int t = 0; t < 512; ++t) {
        ASSERT_EQ(re[t], t == 0 ? 1.0 : 0.0) << t;
        ASSERT_EQ(im[t], 0.0) << t;
    }
}

TEST_F(FftTest, RandomSeriesMatchesNumpyAtEverySize) {
    std::mt19937 rng(3);
    std::normal_distribution<double> normal;
    std::vector<double> input(2 * 512);
    for (double& v : input) v = normal(rng);
    const std::string script =
        "import sys, numpy as np\n"
        "x = np.fromfile(sys.argv[1]); z = x[:512] + 1j * x[512:]; out = []\n"
        "for n in (8, 64, 512):\n"
        "    f = np.fft.fft(z[:n]); out += list(f.real) + list(f.imag)\n"
        "np.array(out).tofile(sys.argv[2])\n";
    const std::vector<double> reference = RunPythonReference(script, input);
    // Each size contributes n real parts, then n imaginary parts, so size 64 starts at 16 and its
    // imaginary parts at 80.
    ASSERT_EQ(reference.size(), 2u * (8 + 64 + 512));
    size_t offset = 0;
    for (int log2 : {3, 6, 9}) {
        const int n = 1 << log2;
        Clear();
        std::copy(input.begin(), input.begin() + n, q.pSignalRe.get());
        std::copy(input.begin() + 512, input.begin() + 512 + n, q.pSignalIm.get());
        double* re = nullptr;
        double* im = nullptr;
        ASSERT_EQ(q.ForwardFFT(q.pSignalRe.get(), q.pSignalIm.get(), n, log2, &re, &im), 1);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(re[k], reference[offset + k], 1e-6) << n << " bin " << k;
            EXPECT_NEAR(im[k], reference[offset + n + k], 1e-6) << n << " bin " << k;
        }
        offset += 2 * static_cast<size_t>(n);
    }
}

TEST_F(FftTest, SizesOutsideTheWorkArraysAreRefused) {
    double* re = nullptr;
    double* im = nullptr;
    EXPECT_EQ(q.ForwardFFT(q.pSignalRe.get(), q.pSignalIm.get(), 1024, 10, &re, &im), 0);
    // 500 is within the arrays but is not 2^9.
    EXPECT_EQ(q.ForwardFFT(q.pSignalRe.get(), q.pSignalIm.get(), 500, 9, &re, &im), 0);
    q.FilterUninitialize();
    // After the arrays are released even a valid size is refused.
    EXPECT_EQ(q.InverseFFT(q.pSignalRe.get(), q.pSignalIm.get(), 512, 9, &re, &im), 0);
}

TEST_F(FftTest, SecondInitializeKeepsTheArrays) {
    double* before = q.pFFTRe.get();
    before[3] = 42.0;
    EXPECT_EQ(q.FilterInitialize(), 1);
    EXPECT_EQ(q.pFFTRe.get(), before);
    EXPECT_EQ(q.pFFTRe.get()[3], 42.0);
}
