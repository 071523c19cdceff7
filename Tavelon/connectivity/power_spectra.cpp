/*
 * Computes one relative power value per region from the transform of its mean series. The voxel
 * sums are read once and turned into means, and each mean series is then copied into the object's
 * shared FFT arrays and transformed in turn. The regions' powers are collected first, because a
 * share needs the total over all of them. Results are written only at the end, so a failed
 * transform leaves no partial set of values.
 */
#include "connectivity/power_spectra.h"

#include "QZ_fMRIProcessing.h"
#include "connectivity/region_series_member.h"
#include "connectivity/region_series_pairs.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavelon {

double RealPartPower(const double* re) {
    double sum = 0.0;
    for (int k = 0; k < kPowerFrequencies; ++k) sum += re[k] * re[k];
    return sum / kPowerFrequencies;
}

// Powers 1 and 3 give shares of about 0.25 and 0.75, and z values of about 0.255 and 0.973. The
// term e keeps the divisor above zero when every power is 0; each share and each z is then 0.
void PowerShareFisherZ(const double* powers, int n, double e, double* z) {
    double total = 0.0;
    for (int s = 0; s < n; ++s) total += powers[s];
    for (int s = 0; s < n; ++s) {
        const double f = powers[s] / (total + e);
        z[s] = 0.5 * std::log((1.0 + f) / (1.0 - f));
    }
}

}  // namespace tavelon

namespace {

// Regions 1 .. n of a label-indexed table. The values go to the synchronous weights of row 0.
int RunPower(QZ_fMRIProcessing& q, nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result) {
    using namespace tavelon;
    // The matrix is renewed and handed out before any check, so a caller that gets 0 back still
    // receives the new matrix rather than the previous one.
    PBCONNPR* matrix = RenewConnectionMatrix(q.pPbConn, n);
    if (result) *result = matrix;
    if (n <= 0 || n > kMaxRegionCount || n > KnownSlotsFrom(q, LabelIndexedRegions(table))) return 0;
    RegionSums sums;
    // Slot 0 of the table is skipped, so label s + 1 becomes region s. No world mapping is passed,
    // since positions play no part in the power.
    const RegionSeriesStatus status = ComputeRegionSums(image, table ? table + 1 : nullptr, n, q.nTimePoints, nullptr, sums);
    if (status != RegionSeriesStatus::Ok) {
        q.ShowMessage(RegionSeriesRefusal(status, q.nTimePoints));
        return 0;
    }
    if (sums.nonFiniteRegions > 0) q.ShowMessage(NonFiniteRegionsNotice(sums.nonFiniteRegions));
    // The transform works on the object's FFT arrays; make them when the caller has not.
    if (!q.pSignalRe || !q.pSignalIm) q.FilterInitialize();
    // The clearing below writes indexes 0 to 512, which is 513 values, so a capacity of exactly
    // 512 is too small.
    if (q.pSignalRe.capacity() <= static_cast<size_t>(kPowerTransformLength) ||
        q.pSignalIm.capacity() <= static_cast<size_t>(kPowerTransformLength))
        return 0;
    const RegionMeans means = MakeRegionMeans(sums, kRowDivisorOffset);
    // The transform holds 512 points: a longer series contributes its first 512 values.
    const int copied = std::min(means.timePoints, kPowerTransformLength);
    std::vector<double> powers(n, 0.0);
    for (int s = 0; s < n; ++s) {
        double* re = q.pSignalRe.get();
        double* im = q.pSignalIm.get();
        // The arrays are reused for every region. Clearing them first gives a zero imaginary part
        // and zero padding: a series of 200 values leaves indexes 200 and up at 0.
        std::fill(re, re + kPowerTransformLength + 1, 0.0);
        std::fill(im, im + kPowerTransformLength + 1, 0.0);
        std::copy(means.Series(s), means.Series(s) + copied, re);
        double* spectrumRe = nullptr;
        double* spectrumIm = nullptr;
        if (q.ForwardFFT(re, im, kPowerTransformLength, 9, &spectrumRe, &spectrumIm) != 1 || !spectrumRe) return 0;
        powers[s] = RealPartPower(spectrumRe);
    }
    std::vector<double> z(n);
    // The image can be read here because ComputeRegionSums has already refused a null image and
    // any datatype but the two told apart here.
    PowerShareFisherZ(powers.data(), n, image->datatype == DT_FLOAT32_CODE ? 1e-10 : 1e-12, z.data());
    for (int s = 0; s < n; ++s) matrix[s].fSynchWeight = static_cast<float>(z[s]);
    return 1;
}

}  // namespace

int QZ_fMRIProcessing::ObtainBAPowerSpecturm(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    n = 84;
    return RunPower(*this, image, table, n, result);
}

int QZ_fMRIProcessing::AALPowerSpecturm(nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result) {
    return RunPower(*this, image, table, n, result);
}
