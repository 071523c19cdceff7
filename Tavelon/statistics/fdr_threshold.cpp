/*
 * Turns t values into one-sided p values, sorts both lists and walks the ranks to find a cut.
 */
#include "statistics/fdr_threshold.h"

#include <vector>

#include "statistics/p_values.h"
#include "statistics/value_sort.h"

namespace tavelon {

float FDRThreshold(float* t, int n, float q) {
    if (t == nullptr || n < 1) return 0.0f;
    std::vector<float> p(n);
    for (int i = 0; i < n; ++i) p[i] = static_cast<float>(0.5 * TTestPValue(t[i], n - 1));
    QuickSort(t, 0, n - 1);
    QuickSort(p.data(), 0, n - 1);
    float threshold = 0.0f;
    int passed = 0;
    while (passed < n) {
        // With n = 4 and q = 0.05 the limits are 0.0125, 0.025, 0.0375 and 0.05; the first p value
        // above its own limit ends the walk.
        if (p[passed] > static_cast<float>((passed + 1) * q / n)) break;
        threshold = t[n - 1 - passed];
        ++passed;
    }
    return passed == 0 ? 0.0f : threshold;
}

}  // namespace tavelon
