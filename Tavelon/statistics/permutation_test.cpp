#include "statistics/permutation_test.h"

#include <cmath>
#include <vector>

#include "windows_rand.h"

namespace tavelon {

float MeanOfArray(const float* values, int count) {
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) sum += values[i];
    return sum / static_cast<float>(count);
}

namespace {

constexpr int kRelabellings = 5000;

// Pool entry l covers the generator outputs u with bound[l] <= u < bound[l + 1], where
// bound[l] = float(l / (n + 1e-6)); the bounds are precomputed once per test.
int PoolEntryOf(float u, const std::vector<float>& bound, int n) {
    int l = static_cast<int>(u * (n + 1e-6));
    if (l > n - 1) l = n - 1;
    if (l < 0) l = 0;
    while (l > 0 && u < bound[l]) --l;
    while (l < n - 1 && u >= bound[l + 1]) ++l;
    return l;
}

}  // namespace

float PermutationTest(const SAMPLEPAR* group1, const SAMPLEPAR* group2) {
    if (group1 == nullptr || group2 == nullptr || group1->nCount < 1 || group2->nCount < 1 ||
        group1->pfValues == nullptr || group2->pfValues == nullptr)
        return 1.0f;
    const int size1 = group1->nCount;
    const int size2 = group2->nCount;
    const int n = size1 + size2;

    std::vector<float> pool(n);
    std::vector<char> taken(n);
    for (int i = 0; i < size1; ++i) pool[i] = group1->pfValues[i];
    for (int i = 0; i < size2; ++i) pool[size1 + i] = group2->pfValues[i];
    std::vector<float> draw1(size1), draw2(size2);
    std::vector<float> bound(n + 1);
    for (int l = 0; l <= n; ++l) bound[l] = static_cast<float>(l / (n + 1e-6));

    const float observed =
        std::fabs(static_cast<float>(group1->dbMean) - static_cast<float>(group2->dbMean));
    WinSrand(1000);
    int count = 0;
    for (int round = 0; round < kRelabellings; ++round) {
        std::fill(taken.begin(), taken.end(), 0);
        for (int k = 0; k < size1;) {
            const float u = static_cast<float>(WinRand() / 32768.0);
            const int l = PoolEntryOf(u, bound, n);
            if (taken[l]) continue;  // drawn already: discard and draw again
            taken[l] = 1;
            draw1[k++] = pool[l];
        }
        for (int l = 0, k = 0; l < n; ++l)
            if (!taken[l]) draw2[k++] = pool[l];
        const float d = std::fabs(MeanOfArray(draw1.data(), size1) - MeanOfArray(draw2.data(), size2));
        if (d >= observed) ++count;
    }
    return static_cast<float>(count / (kRelabellings + 1e-6));
}

}  // namespace tavelon
