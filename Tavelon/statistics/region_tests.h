#pragma once
// Region-by-region tests across subjects or task blocks, and the correction over the regions tested.
// Samples are subject-major tables: value k * n + r is sample (subject or block) k of region r.

#include <vector>

namespace tavelon {

// Per region: the statistic kept, its p, the mean difference (two-sample tests) and whether a test
// was performed.
struct RegionTests {
    std::vector<float> t, p, difference;
    std::vector<char> tested;
};

// One-sample t test against 0 (Student 1908) of each of the n regions over m samples: mean = sum / m,
// e = sqrt(Q / (m (m - 1))), t = mean / (e + 1e-11), p = TTestPValue(t, m - 1), all in double from
// the float values, t and p then held as floats. Fewer than two samples, or samples all equal (no
// variance): no test.
RegionTests OneSampleRegionTests(const float* values, int m, int n);

// The two-sample test of two_sample_statistics.h on every region: sample A = a[k * n + r] for k < mA,
// sample B = b[k * n + r] for k < mB. A region whose samples have no variance (each sample's values
// all equal) is not tested, as a sample of fewer than two values is not. Regions run on all cores, the permutation tests of all regions
// together over the shared relabellings; the results do not depend on the number of threads.
RegionTests TwoSampleRegionTests(const double* a, int mA, const double* b, int mB, int n, int direction);

// The regions whose p passes the corrected threshold over the p values of all regions tested.
std::vector<char> SignificantRegions(const RegionTests& tests, int method, float alpha);

}  // namespace tavelon
