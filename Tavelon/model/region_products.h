#pragma once
// The sums over time that every region's normal equations are built from. The regression of a
// region takes its entries from sums over t = 0 .. L - 1 (L = nt - 1) of products of region means;
// the same sums serve every region and every list, so they are formed once per series: each one
// added in increasing t in double, the order in which a region's own equations would add it, so an
// entry taken from here (negated for a list-1 regressor, which negates exactly) is the entry the
// region's own sums give.

#include <vector>

namespace tavelon {

// The dependent series of a region r: its next level m_r(t + 1), its increment d_r(t), or both
// (Mixed: levels in the constant's and the list-0 rows, increments in the list-1 rows).
enum class DependentSeries { Levels, Increments, Mixed };

struct RegionProducts {
    int n = 0;
    int samples = 0;                         // L
    std::vector<double> sums;                // [a]: sum of m_a(t)
    std::vector<double> products;            // [a * n + b]: sum of m_a(t) m_b(t)
    std::vector<double> targetSums;          // [r]: sum of y_r(t) (Mixed: levels)
    std::vector<double> targetProducts;      // [a * n + r]: sum of m_a(t) y_r(t) (Mixed: levels)
    std::vector<double> incrementProducts;   // Mixed only, [a * n + r]: sum of m_a(t) d_r(t)
    std::vector<float> initialValues;        // [r]: mean of m_r over all nt volumes, as float
};

// levels[t * n + r] for t = 0 .. nt - 1; increments[t * n + r] for t = 0 .. nt - 2 (not read for
// Levels). Rows of the product tables are formed on all cores.
RegionProducts ComputeRegionProducts(const std::vector<double>& levels, const std::vector<double>& increments, int n,
                                     int nt, DependentSeries dependent);

}  // namespace tavelon
