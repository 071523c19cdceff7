#include "statistics/permutation_test.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "velmoran_common/windows_rand.h"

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

// The relabelling loop; draw() returns the next generator output, already reseeded by the caller.
template <typename Draw>
float Relabel(const SAMPLEPAR* group1, const SAMPLEPAR* group2, Draw&& draw, PermutationScratch& s) {
    const int size1 = group1->nCount;
    const int size2 = group2->nCount;
    const int n = size1 + size2;

    s.pool.resize(n);
    s.taken.resize(n);
    s.draw1.resize(size1);
    s.draw2.resize(size2);
    s.bound.resize(n + 1);
    for (int i = 0; i < size1; ++i) s.pool[i] = group1->pfValues[i];
    for (int i = 0; i < size2; ++i) s.pool[size1 + i] = group2->pfValues[i];
    for (int l = 0; l <= n; ++l) s.bound[l] = static_cast<float>(l / (n + 1e-6));

    const float observed =
        std::fabs(static_cast<float>(group1->dbMean) - static_cast<float>(group2->dbMean));
    int count = 0;
    for (int round = 0; round < kRelabellings; ++round) {
        std::fill(s.taken.begin(), s.taken.end(), 0);
        for (int k = 0; k < size1;) {
            const float u = static_cast<float>(draw() / 32768.0);
            const int l = PoolEntryOf(u, s.bound, n);
            if (s.taken[l]) continue;  // drawn already: discard and draw again
            s.taken[l] = 1;
            s.draw1[k++] = s.pool[l];
        }
        for (int l = 0, k = 0; l < n; ++l)
            if (!s.taken[l]) s.draw2[k++] = s.pool[l];
        const float d = std::fabs(MeanOfArray(s.draw1.data(), size1) - MeanOfArray(s.draw2.data(), size2));
        if (d >= observed) ++count;
    }
    return static_cast<float>(count / (kRelabellings + 1e-6));
}

bool Testable(const SAMPLEPAR* group1, const SAMPLEPAR* group2) {
    return group1 != nullptr && group2 != nullptr && group1->nCount >= 1 && group2->nCount >= 1 &&
           group1->pfValues != nullptr && group2->pfValues != nullptr;
}

constexpr uint32_t kSeed = 1000;

}  // namespace

float PermutationTest(const SAMPLEPAR* group1, const SAMPLEPAR* group2) {
    if (!Testable(group1, group2)) return 1.0f;
    PermutationScratch scratch;
    WinSrand(kSeed);
    return Relabel(group1, group2, [] { return WinRand(); }, scratch);
}

float PermutationTest(const SAMPLEPAR* group1, const SAMPLEPAR* group2, WindowsRandom& generator,
                      PermutationScratch& scratch) {
    if (!Testable(group1, group2)) return 1.0f;
    generator.Seed(kSeed);
    return Relabel(group1, group2, [&generator] { return generator.Next(); }, scratch);
}

}  // namespace tavelon
