#include "statistics/corrected_threshold.h"

#include "statistics/value_sort.h"

namespace tavelon {

namespace {
constexpr float kNothingPasses = -1.0f;
}

float CorrectedPThreshold(float* p, int m, int method, float alpha) {
    if (m < 1 || p == nullptr) return kNothingPasses;
    switch (method) {
        case kBonferroni:
            return static_cast<float>(static_cast<double>(alpha) / m);
        case kFalseDiscoveryRate: {
            QuickSort(p, 0, m - 1);
            // The walk covers the whole list: the largest qualifying rank counts, even after a
            // rank that failed.
            int last = 0;
            for (int k = 1; k <= m; ++k)
                if (p[k - 1] <= static_cast<double>(alpha) * k / m) last = k;
            return last > 0 ? p[last - 1] : kNothingPasses;
        }
        case kNoCorrection:
            return alpha;
        default:
            return kNothingPasses;
    }
}

}  // namespace tavelon
