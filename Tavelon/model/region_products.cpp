// Sums of region-mean products over time, one row of the tables per worker.
#include "model/region_products.h"

#include "velmoran_common/parallel_for.h"

#include <algorithm>

namespace tavelon {

// Each worker fills whole rows a of the tables and writes nowhere else, so no locking is needed
// and the sums don't depend on the number of threads.
RegionProducts ComputeRegionProducts(const std::vector<double>& levels, const std::vector<double>& increments, int n,
                                     int nt, DependentSeries dependent) {
    RegionProducts p;
    p.n = n;
    p.samples = nt > 1 ? nt - 1 : 0;
    const size_t cells = static_cast<size_t>(n) * n;
    p.sums.assign(n, 0.0);
    p.products.assign(cells, 0.0);
    p.targetSums.assign(n, 0.0);
    p.targetProducts.assign(cells, 0.0);
    // Stays empty for the other two kinds, so check the kind before indexing it.
    if (dependent == DependentSeries::Mixed) p.incrementProducts.assign(cells, 0.0);
    p.initialValues.assign(n, 0.0f);

    const int samples = p.samples;
    const bool levelTarget = dependent != DependentSeries::Increments;
    // y_r(t) for the target sums and products: the next level, or the increment.
    const auto target = [&](int t) {
        // With nt = 5, t runs from 0 to 3 and the level target reads rows 1 to 4, so t + 1 stays
        // within the series.
        return levelTarget ? levels.data() + static_cast<size_t>(t + 1) * n : increments.data() + static_cast<size_t>(t) * n;
    };

    ParallelFor(
        n,
        [&](int64_t begin, int64_t end) {
            for (int64_t a = begin; a < end; ++a) {
                double* product = p.products.data() + a * n;
                double* targetProduct = p.targetProducts.data() + a * n;
                double* incrementProduct = dependent == DependentSeries::Mixed ? p.incrementProducts.data() + a * n : nullptr;
                double sum = 0.0;
                double targetSum = 0.0;
                double all = 0.0;
                for (int t = 0; t < samples; ++t) {
                    const double* row = levels.data() + static_cast<size_t>(t) * n;
                    const double* y = target(t);
                    const double ma = row[a];
                    sum += ma;
                    targetSum += y[a];
                    // The table is symmetric, yet the full row is summed: filling the mirrored
                    // cell instead would write into another worker's row.
                    for (int b = 0; b < n; ++b) product[b] += ma * row[b];
                    for (int r = 0; r < n; ++r) targetProduct[r] += ma * y[r];
                    if (incrementProduct != nullptr) {
                        const double* d = increments.data() + static_cast<size_t>(t) * n;
                        for (int r = 0; r < n; ++r) incrementProduct[r] += ma * d[r];
                    }
                }
                // This sum takes in the last volume, which the loop above leaves out as a
                // regressor. Means 2, 4, 9 give sums[a] = 6 but an initial value of 15 / 3 = 5.
                for (int t = 0; t < nt; ++t) all += levels[static_cast<size_t>(t) * n + a];
                p.sums[a] = sum;
                p.targetSums[a] = targetSum;
                p.initialValues[a] = static_cast<float>(all / ((nt - 1) + 1.0));
            }
        },
        1);
    return p;
}

}  // namespace tavelon
