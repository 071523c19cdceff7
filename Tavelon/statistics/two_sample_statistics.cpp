#include "statistics/two_sample_statistics.h"

#include <cmath>

#include "statistics/p_values.h"
#include "statistics/sample_spread.h"

namespace tavelon {

namespace {

// a / b, or a / (b + guard) when b is 0: the small constants only keep a division that has no
// value defined; they never shift a statistic whose denominator is a number, however small the
// data's scale makes it.
double Divide(double a, double b, double guard) { return b != 0.0 ? a / b : a / (b + guard); }

}  // namespace

TwoSampleStatistics TwoSampleStatisticsOf(const double* a, int mA, const double* b, int mB, int direction) {
    TwoSampleStatistics s;
    double sumA = 0.0, sumB = 0.0;
    for (int k = 0; k < mA; ++k) sumA += a[k];
    for (int k = 0; k < mB; ++k) sumB += b[k];
    // Equal values have their common value as the mean, so their deviations below are exactly 0.
    s.meanA = mA > 0 ? SampleMean(a, mA, sumA, mA) : Divide(sumA, mA, 1e-11);
    s.meanB = mB > 0 ? SampleMean(b, mB, sumB, mB) : Divide(sumB, mB, 1e-10);
    s.noVariance = AllEqual(a, mA) && AllEqual(b, mB);
    s.difference = direction == 1 ? s.meanA - s.meanB : direction == 2 ? s.meanB - s.meanA : 0.0;

    // Levene's test on the absolute deviations from each sample's mean.
    double zA = 0.0, zB = 0.0;
    for (int k = 0; k < mA; ++k) zA += std::fabs(a[k] - s.meanA);
    for (int k = 0; k < mB; ++k) zB += std::fabs(b[k] - s.meanB);
    const double z = Divide(zA + zB, mA + mB, 1e-10);
    zA = Divide(zA, mA, 1e-10);
    zB = Divide(zB, mB, 1e-8);
    const double between = mB * (zB - z) * (zB - z) + mA * (zA - z) * (zA - z);
    double within = 0.0;
    for (int k = 0; k < mA; ++k) within += (std::fabs(a[k] - s.meanA) - zA) * (std::fabs(a[k] - s.meanA) - zA);
    for (int k = 0; k < mB; ++k) within += (std::fabs(b[k] - s.meanB) - zB) * (std::fabs(b[k] - s.meanB) - zB);
    s.leveneF = Divide((mA + mB - 2) * between, within, 1e-10);

    double ssA = 0.0, ssB = 0.0;
    for (int k = 0; k < mA; ++k) ssA += (a[k] - s.meanA) * (a[k] - s.meanA);
    for (int k = 0; k < mB; ++k) ssB += (b[k] - s.meanB) * (b[k] - s.meanB);

    // Products of sample sizes in double: exact, and never the int overflow of large samples.
    const double vA = Divide(ssA, static_cast<double>(mA) * (mA - 1), 1e-7);
    const double vB = Divide(ssB, static_cast<double>(mB) * (mB - 1), 1e-7);
    // Welch-Satterthwaite; a sample of one value adds nothing to the denominator (its variance term
    // is 0 and has no degrees of freedom).
    const double dfTermA = mA > 1 ? vA * vA / (mA - 1) : 0.0;
    const double dfTermB = mB > 1 ? vB * vB / (mB - 1) : 0.0;
    s.welchDf = Divide((vA + vB) * (vA + vB), dfTermA + dfTermB, 1e-10);
    s.welchT = Divide(s.difference, std::sqrt(vA + vB), 1e-8);
    const double pooledProduct = static_cast<double>(mA + mB - 2) * mA * mB;
    const double pooledError = std::sqrt(Divide((mA + mB) * (ssA + ssB), pooledProduct, 1e-8));
    s.pooledT = Divide(s.difference, pooledError, 1e-9);
    return s;
}

double LevenePValue(const TwoSampleStatistics& s, int mA, int mB) {
    return FTestPValue(static_cast<float>(s.leveneF), 1, mA + mB - 2);
}

TwoSampleOutcome TestedOutcome(const TwoSampleStatistics& s, int mA, int mB, TwoSampleBranch branch) {
    TwoSampleOutcome outcome;
    outcome.difference = static_cast<float>(s.difference);
    outcome.tested = true;
    if (branch == TwoSampleBranch::Pooled) {
        outcome.t = static_cast<float>(s.pooledT);
        outcome.p = static_cast<float>(TTestPValue(s.pooledT, mA + mB - 2));
    } else if (branch == TwoSampleBranch::Welch) {
        outcome.t = static_cast<float>(s.welchT);
        outcome.p = static_cast<float>(TTestPValue(s.welchT, s.welchDf));
    }
    return outcome;
}

}  // namespace tavelon
