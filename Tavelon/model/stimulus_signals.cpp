// Stimulus and input signals of the frequency-domain model: a sum of thirty sines (its spectrum, and a
// 4000-sample version passed through a haemodynamic response kernel), the visual signal of a
// stimulus bitmap's pixels, the built-in visual time course's spectrum, and a fixed-seed noise
// spectrum. Spectra are 512-point unscaled forward transforms.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "QZ_fMRIProcessing.h"
#include "frame/facade_work.h"
#include "model/stimulus_bitmap.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/regular_file.h"
#include "velmoran_common/visual_time_course.h"
#include "velmoran_common/windows_rand.h"

namespace {

// Tied to the 9 passed to ForwardFFT, since 512 = 2^9; the two must change together.
constexpr int kSpectrumPoints = 512;
constexpr int kVirtualSamples = 4000;

// The response kernel by lag 0 .. 26.
constexpr float kHRF[27] = {-0.0022f, -0.0249f, 0.0193f,  0.123f,   0.1913f,  0.2116f,  0.1954f,  0.1536f,  0.1025f,
                            0.0575f,  0.0257f,  0.0065f,  -0.0047f, -0.0119f, -0.0171f, -0.0205f, -0.0217f, -0.0205f,
                            -0.0174f, -0.0132f, -0.0089f, -0.0054f, -0.0029f, -0.0014f, -0.0006f, -0.0002f, -0.0001f};

// Sum over f = 1.0, 1.1, ... (the step added in double while f <= 4.0: thirty terms, 1.0 .. 3.9) of
// A sin(2 p 3.1415926 f 500 / 4000), p counted from 1.
double SumOfSines(int p, double amplitude) {
    // The rate is exactly 0.125, so the term f = 1.0 repeats every 8 samples and peaks at p = 2,
    // where the angle is about pi / 2.
    const double rate = static_cast<double>(500.0f) / static_cast<double>(4000.0f);
    double sum = 0.0;
    for (double f = 1.0; f <= 4.0; f += 0.1) sum += amplitude * std::sin(2.0 * p * 3.1415926 * f * rate);
    return sum;
}

}  // namespace

std::filesystem::path QZ_fMRIProcessing::VisualStimulusPath() { return DataRoot() / "ZQV" / "Task" / "VisualStimulus.bmp"; }

const double* QZ_fMRIProcessing::VisualTimeCourseValues() { return VisualTimeCourse().data(); }

// Pads the samples with zeros to 512 points, transforms them and copies the spectrum into result,
// which must hold 512 entries. count must not exceed 512. The work arrays stay allocated, so the
// caller ends with FilterUninitialize.
complex_double* QZ_fMRIProcessing::SpectrumOfSignal(const double* samples, int count, complex_double* result) {
    FilterInitialize();
    double* re = pSignalRe.get();
    double* im = pSignalIm.get();
    // Clearing must come before the copy, as it supplies the zero padding. It covers one entry
    // more than the transform length, so both arrays need at least 513.
    std::fill(re, re + kSpectrumPoints + 1, 0.0);
    std::fill(im, im + kSpectrumPoints + 1, 0.0);
    std::copy(samples, samples + count, re);
    ForwardFFT(re, im, kSpectrumPoints, 9, nullptr, nullptr);
    // The transform is read from pFFTRe and pFFTIm, not from the input arrays, and is copied out
    // before the caller gives up the work arrays.
    for (int k = 0; k < kSpectrumPoints; ++k) result[k] = {pFFTRe.get()[k], pFFTIm.get()[k]};
    return result;
}

complex_double* QZ_fMRIProcessing::ObtainInputFreqSignal() {
    // ObtainVisualInputFSignal writes into the same member, so a caller needing both spectra must
    // copy the first before asking for the second.
    complex_double* spectrum = pInputSpectrum.Grow(kSpectrumPoints);
    std::vector<double> samples(kSpectrumPoints);
    for (int p = 1; p <= kSpectrumPoints; ++p) samples[p - 1] = SumOfSines(p, 54.136);
    SpectrumOfSignal(samples.data(), kSpectrumPoints, spectrum);
    FilterUninitialize();
    return spectrum;
}

complex_double* QZ_fMRIProcessing::ObtainVisualInputFSignal() {
    complex_double* spectrum = pInputSpectrum.Grow(kSpectrumPoints);
    // Inputs 256 .. 511 stay 0.
    SpectrumOfSignal(VisualTimeCourse().data(), 256, spectrum);
    FilterUninitialize();
    return spectrum;
}

// Builds the sines, lifts them to a minimum of 0, convolves them with the lifted kernel and scales
// the peak to about 5. The result lives in pVirtualSignal, which ObtainVisualSignal also fills.
float* QZ_fMRIProcessing::ObtainVirtualSignal(int& count) {
    float h[27];
    // The offset equals the kernel's lowest value, at lag 1, so that tap becomes 0 and no tap is
    // negative; lag 0 becomes 0.0227.
    for (int j = 0; j < 27; ++j) h[j] = kHRF[j] + 0.0249f;
    // A smaller buffer left by the visual signal is replaced.
    float* signal = pVirtualSignal.Grow(kVirtualSamples);
    // About 54.10, close to but not equal to the 54.136 of ObtainInputFreqSignal. The final
    // scaling to the peak removes nearly all of its effect.
    const double amplitude = 20.0 * std::log10(506.99);
    for (int p = 1; p <= kVirtualSamples; ++p) signal[p - 1] = static_cast<float>(SumOfSines(p, amplitude));
    float smallest = 1000.0f;
    for (int p = 0; p < kVirtualSamples; ++p) smallest = std::min(smallest, signal[p]);
    // The minimum of the sines is negative, so adding its magnitude brings the lowest sample to 0.
    for (int p = 0; p < kVirtualSamples; ++p) signal[p] = signal[p] + std::fabs(smallest);
    // The convolution overwrites signal while later samples still need the earlier inputs, so it
    // reads from this copy.
    const std::vector<float> s(signal, signal + kVirtualSamples);
    for (int p = 0; p < kVirtualSamples; ++p) {
        double sum = 0.0;
        // Only the current and earlier samples count. The first 26 outputs use fewer taps: p = 3
        // sums j = 0 to 3 with h[3] down to h[0].
        for (int j = std::max(0, p - 26); j <= p; ++j) sum += static_cast<double>(h[p - j]) * s[j];
        signal[p] = static_cast<float>(sum);
    }
    float largest = 0.0f;
    for (int p = 0; p < kVirtualSamples; ++p) largest = std::max(largest, signal[p]);
    for (int p = 0; p < kVirtualSamples; ++p) signal[p] = static_cast<float>(5.0 * signal[p] / (largest + 1e-6));
    count = kVirtualSamples;
    return signal;
}

// Gives one value per pixel, taken from the blue channel in file order. On failure it returns null
// and leaves count unchanged.
float* QZ_fMRIProcessing::ObtainVisualSignal(int& count) {
    RegularFileStream file;
    std::string reason;
    if (!file.Open(VisualStimulusPath(), reason)) {
        ShowMessage("Opening file failed");
        return nullptr;
    }
    tavelon::StimulusBitmap bitmap;
    const std::string problem = tavelon::ReadStimulusBitmap(file, bitmap);
    if (!problem.empty()) {
        // The reader's text is the end of a sentence, so the path must stand before it as the
        // subject.
        ShowMessage("The visual stimulus bitmap " + VisualStimulusPath().string() + " " + problem);
        return nullptr;
    }
    const auto values = static_cast<int64_t>(bitmap.blue.size());
    float* signal = pVirtualSignal.Renew(static_cast<size_t>(values));
    std::copy(bitmap.blue.begin(), bitmap.blue.end(), signal);
    float largest = 0.0f;
    for (int64_t i = 0; i < values; ++i) largest = std::max(largest, signal[i]);
    // Scales to the picture's own maximum: if the largest value is 100, a pixel of 50 becomes
    // about 5. The small addend keeps an all-zero channel from dividing by zero.
    for (int64_t i = 0; i < values; ++i) signal[i] = static_cast<float>(signal[i] * 10.0 / (largest + 0.00001));
    // The reader accepts at most 64 Mi pixels, so the count fits an int.
    count = static_cast<int>(values);
    return signal;
}

// Must run before ObtainNoiseFreqSignal. The input spectrum methods call FilterUninitialize on the
// same work arrays, so call them before this, not between the two.
int QZ_fMRIProcessing::NoiseSignalInitialize() {
    pNoiseSpectrum.Grow(kSpectrumPoints);
    FilterInitialize();
    return 1;
}

complex_double* QZ_fMRIProcessing::ObtainNoiseFreqSignal() {
    // Only after NoiseSignalInitialize: the spectrum and the FFT arrays are its.
    if (!pNoiseSpectrum || !pSignalRe || !pFFTRe) {
        ShowMessage(RefusalPrefix("ObtainNoiseFreqSignal") + "the noise signal has not been prepared.");
        return nullptr;
    }
    double* re = pSignalRe.get();
    double* im = pSignalIm.get();
    std::fill(re, re + kSpectrumPoints + 1, 0.0);
    std::fill(im, im + kSpectrumPoints + 1, 0.0);
    // The generator starts afresh from the same seed, so repeated calls give the same spectrum.
    WindowsRandom random(1000);
    // The generator's 0 to 32767 maps to 0 up to just below 0.01; 16384 gives about 0.005.
    for (int i = 0; i < kSpectrumPoints; ++i) re[i] = random.Next() * 0.01 / 32767.000000001;
    ForwardFFT(re, im, kSpectrumPoints, 9, nullptr, nullptr);
    complex_double* spectrum = pNoiseSpectrum.get();
    for (int k = 0; k < kSpectrumPoints; ++k) spectrum[k] = {pFFTRe.get()[k], pFFTIm.get()[k]};
    return spectrum;
}

// Ends the use of the pointer returned by ObtainNoiseFreqSignal, which points into pNoiseSpectrum.
int QZ_fMRIProcessing::NoiseSignalUninitialize() {
    pNoiseSpectrum.Release();
    FilterUninitialize();
    return 1;
}
