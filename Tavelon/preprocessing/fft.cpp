// The FFT work arrays and the two transforms on the object's input pair.
#include "QZ_fMRIProcessing.h"
#include "preprocessing/fft_radix2.h"

#include <array>
#include <cmath>

namespace fft {

namespace {
// One entry per transform size and direction, all built by one constructor. The loop starts at
// log2Count 1, so row 0 is never filled and lookups need 1 to 9.
struct AllTables {
    TwiddleTable table[kMaxLog2 + 1][2];
    uint16_t reversal[kMaxLog2 + 1][kMaxCount];
    AllTables() {
        for (int log2Count = 1; log2Count <= kMaxLog2; ++log2Count) {
            const int count = 1 << log2Count;
            for (int inverse = 0; inverse < 2; ++inverse) {
                TwiddleTable& w = table[log2Count][inverse];
                // The routine's constant, not 2 pi at full precision.
                const double theta = 6.283185306 / count;
                w.re[0] = 1.0;
                w.im[0] = 0.0;
                w.re[1] = std::cos(theta);
                w.im[1] = inverse ? std::sin(theta) : -std::sin(theta);
                for (int i = 2; i < count; ++i) {
                    // Complex product with three real multiplications: p and q are reused to get
                    // the cross terms out of the product of sums. Each entry builds on the rounded
                    // one before it, so computing entries directly by cosine and sine would change
                    // low bits of the results.
                    const double p = w.re[i - 1] * w.re[1];
                    const double q = w.im[i - 1] * w.im[1];
                    w.re[i] = p - q;
                    w.im[i] = (w.re[i - 1] + w.im[i - 1]) * (w.re[1] + w.im[1]) - p - q;
                }
            }
            for (int i = 0; i < count; ++i) {
                int b = i, r = 0;
                // Moves the lowest bit of b to the end of r, once per index bit. For 8 points, i =
                // 3 (011) takes r through 1, 3 and 6 (110).
                for (int k = 0; k < log2Count; ++k) {
                    r = 2 * r + (b % 2);
                    b /= 2;
                }
                reversal[log2Count][i] = static_cast<uint16_t>(r);
            }
        }
    }
};

const AllTables& Tables() {
    // Built on the first call; C++ makes that initialisation safe across threads, and the tables
    // are only read afterwards.
    static const AllTables tables;
    return tables;
}
}  // namespace

const TwiddleTable& Twiddles(int log2Count, bool inverse) { return Tables().table[log2Count][inverse ? 1 : 0]; }
const uint16_t* BitReversal(int log2Count) { return Tables().reversal[log2Count]; }

}  // namespace fft

namespace {
constexpr size_t kWorkLength = fft::kMaxCount + 1;  // one more than the largest transform

// Leaves the magnitude in re and a phase in im (arctangent of Im/Re in radians; 0 when both parts
// are 0; +-90 when the bin is nearly imaginary).
void StoreMagnitudeAndPhase(double* re, double* im, const double* xr, const double* xi, int count) {
    for (int k = 0; k < count; ++k) {
        re[k] = std::sqrt(xr[k] * xr[k] + xi[k] * xi[k]);
        // Tested first, because 0 / 0 in the last branch would give NaN. That branch takes the
        // arctangent of a ratio, so (1, 1) and (-1, -1) both store about 0.785.
        if (xr[k] == 0.0 && xi[k] == 0.0)
            im[k] = 0.0;
        else if (std::fabs(xr[k]) < 1e-6 * std::fabs(xi[k]))
            im[k] = (xr[k] * xi[k] > 0.0) ? 90.0 : -90.0;
        else
            im[k] = std::atan(xi[k] / xr[k]);
    }
}

bool ValidSize(int count, int log2Count) {
    // The range is tested before the shift is evaluated. A count of 256 passes only with log2Count
    // 8.
    return log2Count >= 1 && log2Count <= fft::kMaxLog2 && count == (1 << log2Count);
}
}  // namespace

// Must run before a transform, which returns 0 while its result arrays are missing.
int QZ_fMRIProcessing::FilterInitialize() {
    // An array that exists already is neither remade nor cleared.
    for (OwnedBuffer<double>* result : {&pFFTRe, &pFFTIm, &pIFFTRe, &pIFFTIm})
        if (!*result) result->Renew(kWorkLength);
    if (!pSignalRe) pSignalRe.Renew(kWorkLength);
    if (!pSignalIm) pSignalIm.Renew(kWorkLength);
    return 1;
}

int QZ_fMRIProcessing::FilterUninitialize() {
    for (OwnedBuffer<double>* array : {&pFFTRe, &pFFTIm, &pIFFTRe, &pIFFTIm, &pSignalRe, &pSignalIm})
        array->Release();
    return 1;
}

int QZ_fMRIProcessing::Transform(double* re, double* im, int count, int log2Count, bool inverse, double** outRe,
                                 double** outIm) {
    // Each direction has its own result pair, so an inverse transform does not overwrite the last
    // forward result unless that is passed as its input.
    OwnedBuffer<double>& resultRe = inverse ? pIFFTRe : pFFTRe;
    OwnedBuffer<double>& resultIm = inverse ? pIFFTIm : pFFTIm;
    // Checked before anything is written: on a return of 0 the input and the output pointers are
    // unchanged.
    if (re == nullptr || im == nullptr || !resultRe || !resultIm || !ValidSize(count, log2Count)) return 0;
    double* xr = resultRe.get();
    double* xi = resultIm.get();
    const uint16_t* reversal = fft::BitReversal(log2Count);
    for (int i = 0; i < count; ++i) {
        // Reads out of order while writing in order, so the input must not be the result pair of
        // the same direction.
        xr[i] = re[reversal[i]];
        xi[i] = im[reversal[i]];
    }
    fft::Butterflies(xr, xi, count, fft::Twiddles(log2Count, inverse));
    // Only the inverse divides by count, which makes a round trip restore the input: 1, 1 becomes
    // 2, 0, then 2, 2, then 1, 1.
    if (inverse) {
        for (int k = 0; k < count; ++k) {
            xr[k] /= count;
            xi[k] /= count;
        }
    }
    // The input pair is consumed: it is left holding magnitude and phase.
    StoreMagnitudeAndPhase(re, im, xr, xi, count);
    // Hands out the object's own array, not a copy; the next transform in this direction
    // overwrites it.
    if (outRe != nullptr) *outRe = xr;
    if (outIm != nullptr) *outIm = xi;
    return 1;
}

int QZ_fMRIProcessing::ForwardFFT(double* re, double* im, int count, int log2Count, double** outRe, double** outIm) {
    return Transform(re, im, count, log2Count, false, outRe, outIm);
}

int QZ_fMRIProcessing::InverseFFT(double* re, double* im, int count, int log2Count, double** outRe, double** outIm) {
    return Transform(re, im, count, log2Count, true, outRe, outIm);
}
