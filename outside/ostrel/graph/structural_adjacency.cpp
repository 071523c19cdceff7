/*
 * Thresholds a fibre-count matrix in two passes over the pairs above the diagonal. The first
 * collects the positive counts and derives from them the smallest count to keep; the second writes
 * the reciprocal of each count that reaches it, mirrored to both halves.
 */
#include "graph/structural_adjacency.h"

#include "graph/graph_lengths.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace ostrel {

void StructuralAdjacency(const int* counts, int n, float sparsity, float* out) {
    const size_t nn = static_cast<size_t>(n) * n;
    std::vector<int> listed;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (counts[static_cast<size_t>(i) * n + j] > 0) listed.push_back(counts[static_cast<size_t>(i) * n + j]);

    const double pairs = 0.5 * static_cast<double>(n) * (n - 1);
    // A NaN or infinite sparsity gives a budget of 0, which keeps nothing.
    const double budget = std::isfinite(sparsity) ? std::floor(pairs * static_cast<double>(sparsity)) : 0.0;
    // Smallest count kept; above every count when nothing is kept.
    long long cut;
    if (budget <= 0.0 || listed.empty()) {
        // 1LL << 40 exceeds any 32-bit count, so no pair passes.
        cut = budget <= 0.0 ? (1LL << 40) : 1;
    } else if (budget >= static_cast<double>(listed.size())) {
        cut = 1;
    } else {
        const size_t k = static_cast<size_t>(budget);
        // Here k is at least 1 and below listed.size(). For counts 9, 5, 5, 2 and k = 2 the cut is
        // 5, which keeps three pairs.
        std::nth_element(listed.begin(), listed.begin() + (k - 1), listed.end(), std::greater<int>());
        cut = listed[k - 1];
    }

    std::fill(out, out + nn, kNoEdge);
    for (int i = 0; i < n; ++i) {
        out[static_cast<size_t>(i) * n + i] = 0.0f;
        for (int j = i + 1; j < n; ++j) {
            const int c = counts[static_cast<size_t>(i) * n + j];
            if (c > 0 && c >= cut) {
                const float length = static_cast<float>(1.0 / c);
                out[static_cast<size_t>(i) * n + j] = length;
                out[static_cast<size_t>(j) * n + i] = length;
            }
        }
    }
}

}  // namespace ostrel
