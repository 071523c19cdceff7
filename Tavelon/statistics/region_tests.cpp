/*
 * Runs a t test per region over matrices that hold one sample after another, n regions each, then
 * marks the regions that pass a corrected p threshold. Both test functions start from neutral
 * results and set a region's tested flag only when a test was made; the marking step relies on
 * that flag, not on p alone.
 */
#include "statistics/region_tests.h"

#include <cmath>
#include <vector>

#include "statistics/corrected_threshold.h"
#include "statistics/p_values.h"
#include "statistics/sample_spread.h"
#include "statistics/two_sample_statistics.h"
#include "velmoran_common/parallel_for.h"

namespace tavelon {

namespace {

// These values stand for every region that is skipped later: t 0, p 1 and not tested. A negative n
// gives empty arrays.
RegionTests EmptyTests(int n) {
    RegionTests tests;
    const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
    tests.t.assign(count, 0.0f);
    tests.p.assign(count, 1.0f);
    tests.difference.assign(count, 0.0f);
    tests.tested.assign(count, 0);
    return tests;
}

}  // namespace

RegionTests OneSampleRegionTests(const float* values, int m, int n) {
    RegionTests tests = EmptyTests(n);
    if (m < 2 || values == nullptr) return tests;
    for (int r = 0; r < n; ++r) {
        const float* sample = values + r;
        // Equal values have no variance: no test, nothing significant.
        if (AllEqual(sample, m, n)) continue;
        double sum = 0.0;
        for (int s = 0; s < m; ++s) sum += values[static_cast<size_t>(s) * n + r];
        const double mean = sum / m;
        double q = 0.0;
        for (int s = 0; s < m; ++s) {
            const double deviation = values[static_cast<size_t>(s) * n + r] - mean;
            q += deviation * deviation;
        }
        // Standard error of the mean: the values 1, 2, 3 give mean 2, q 2 and e = sqrt(2 / 6) =
        // 0.577, so t is about 3.46.
        const double e = std::sqrt(q / (static_cast<double>(m) * (m - 1)));
        // The small term keeps the division finite should e come out as zero.
        const double t = mean / (e + 1e-11);
        tests.t[r] = static_cast<float>(t);
        tests.p[r] = static_cast<float>(TTestPValue(t, m - 1));
        tests.tested[r] = 1;
    }
    return tests;
}

RegionTests TwoSampleRegionTests(const double* a, int mA, const double* b, int mB, int n, int direction) {
    RegionTests tests = EmptyTests(n);
    if (n < 1 || (mA > 0 && a == nullptr) || (mB > 0 && b == nullptr)) return tests;
    const auto gather = [n](const double* samples, int m, int64_t r, std::vector<double>& sample) {
        sample.resize(m > 0 ? m : 0);
        for (int k = 0; k < m; ++k) sample[k] = samples[static_cast<size_t>(k) * n + r];
    };
    const auto store = [&tests](int64_t r, const TwoSampleOutcome& outcome) {
        tests.t[r] = outcome.t;
        tests.p[r] = outcome.p;
        tests.difference[r] = outcome.difference;
        tests.tested[r] = outcome.tested;
    };

    // Every region's statistics and Levene's choice; the regions whose variances differ wait for the
    // permutation test, which runs for all of them at once over the shared relabellings.
    std::vector<TwoSampleStatistics> statistics(static_cast<size_t>(n));
    // One char per region rather than vector<bool>, whose packed bits would make parallel writes
    // to neighbouring regions race.
    std::vector<char> permuted(static_cast<size_t>(n), 0);
    ParallelFor(n, [&](int64_t begin, int64_t end) {
        std::vector<double> sampleA, sampleB;
        for (int64_t r = begin; r < end; ++r) {
            gather(a, mA, r, sampleA);
            gather(b, mB, r, sampleB);
            const TwoSampleStatistics s = TwoSampleStatisticsOf(sampleA.data(), mA, sampleB.data(), mB, direction);
            statistics[r] = s;
            // Stored before the checks below, so an untested region still reports its difference
            // while t and p keep their defaults.
            tests.difference[r] = static_cast<float>(s.difference);
            // A sample of fewer than two values has no variance, nor have two samples of equal values
            // each: no test, nothing significant.
            if (mA < 2 || mB < 2 || s.noVariance) continue;
            if (VariancesEqual(LevenePValue(s, mA, mB)))
                store(r, TestedOutcome(s, mA, mB, TwoSampleBranch::Pooled));
            else
                permuted[r] = 1;
        }
    });

    SameSizePermutationTests permutation(mA, mB);
    std::vector<int> regions;
    std::vector<double> sampleA, sampleB;
    // Runs serially after the parallel pass, so entry i of regions, of the added tests and of
    // their p values all mean the same region.
    for (int r = 0; r < n; ++r) {
        if (!permuted[r]) continue;
        gather(a, mA, r, sampleA);
        gather(b, mB, r, sampleB);
        permutation.Add(sampleA.data(), statistics[r].meanA, sampleB.data(), statistics[r].meanB);
        regions.push_back(r);
    }
    const std::vector<float> p = permutation.PValues();
    // The permutation p only picks the branch; the reported t and p come from the outcome computed
    // for that branch.
    for (size_t i = 0; i < regions.size(); ++i)
        store(regions[i], TestedOutcome(statistics[regions[i]], mA, mB, BranchOfPermutationP(p[i])));
    return tests;
}

std::vector<char> SignificantRegions(const RegionTests& tests, int method, float alpha) {
    std::vector<float> list;
    // Untested regions stay out of the list, so their placeholder p of 1 cannot influence the
    // corrected threshold.
    for (size_t r = 0; r < tests.p.size(); ++r)
        if (tests.tested[r]) list.push_back(tests.p[r]);
    const float threshold = CorrectedPThreshold(list.data(), static_cast<int>(list.size()), method, alpha);
    std::vector<char> significant(tests.p.size(), 0);
    // A p equal to the threshold counts as significant; the tested flag keeps skipped regions out
    // even at a threshold of 1.
    for (size_t r = 0; r < tests.p.size(); ++r) significant[r] = tests.tested[r] && tests.p[r] <= threshold;
    return significant;
}

}  // namespace tavelon
