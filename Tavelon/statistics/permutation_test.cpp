#include "statistics/permutation_test.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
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
constexpr uint32_t kSeed = 1000;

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

// The relabellings depend only on the two group sizes: the generator always starts from the same
// seed and the draw rule never looks at the values. So the 5000 rounds' choices are made once per
// pair of sizes and shared by every test of that pair (all regions of an activation test, all cells
// of an ANOVA): which pool entries each round puts into the first group, in draw order, those left
// to the second group, in pool order, and the generator state after the last draw. The means are
// then the same float sums in the same order as drawing anew, so the p values and the generator
// state after a test are exactly those of the draws themselves.
struct RelabellingPlan {
    int size1 = 0;
    int size2 = 0;
    std::vector<uint16_t> first;   // kRelabellings x size1
    std::vector<uint16_t> second;  // kRelabellings x size2
    uint32_t stateAfter = 0;
};

constexpr int kLargestPlannedPool = 1024;  // a plan of 5000 x 1024 pool indexes takes 10 MB
constexpr size_t kPlansKept = 4;

RelabellingPlan MakePlan(int size1, int size2) {
    const int n = size1 + size2;
    RelabellingPlan plan;
    plan.size1 = size1;
    plan.size2 = size2;
    plan.first.resize(static_cast<size_t>(kRelabellings) * size1);
    plan.second.resize(static_cast<size_t>(kRelabellings) * size2);
    std::vector<float> bound(n + 1);
    for (int l = 0; l <= n; ++l) bound[l] = static_cast<float>(l / (n + 1e-6));
    std::vector<char> taken(n);
    WindowsRandom generator(kSeed);
    uint32_t state = kSeed;  // the generator's state, advanced alongside it
    for (int round = 0; round < kRelabellings; ++round) {
        std::fill(taken.begin(), taken.end(), 0);
        uint16_t* first = &plan.first[static_cast<size_t>(round) * size1];
        for (int k = 0; k < size1;) {
            const int draw = generator.Next();
            state = state * 214013u + 2531011u;
            const int l = PoolEntryOf(static_cast<float>(draw / 32768.0), bound, n);
            if (taken[l]) continue;  // drawn already: discard and draw again
            taken[l] = 1;
            first[k++] = static_cast<uint16_t>(l);
        }
        uint16_t* second = &plan.second[static_cast<size_t>(round) * size2];
        for (int l = 0, k = 0; l < n; ++l)
            if (!taken[l]) second[k++] = static_cast<uint16_t>(l);
    }
    plan.stateAfter = state;
    return plan;
}

// The plan of a pair of sizes, made on first use; the last few pairs are kept.
std::shared_ptr<const RelabellingPlan> PlanFor(int size1, int size2) {
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const RelabellingPlan>> kept;
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i]->size1 == size1 && kept[i]->size2 == size2) {
            std::shared_ptr<const RelabellingPlan> plan = kept[i];
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
            kept.push_back(plan);
            return plan;
        }
    auto plan = std::make_shared<const RelabellingPlan>(MakePlan(size1, size2));
    if (kept.size() == kPlansKept) kept.erase(kept.begin());
    kept.push_back(plan);
    return plan;
}

float MeanOfEntries(const float* pool, const uint16_t* entries, int count) {
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) sum += pool[entries[i]];
    return sum / static_cast<float>(count);
}

float CountWithPlan(const SAMPLEPAR* group1, const SAMPLEPAR* group2, const RelabellingPlan& plan,
                    PermutationScratch& s) {
    const int size1 = group1->nCount;
    const int size2 = group2->nCount;
    s.pool.resize(size1 + size2);
    for (int i = 0; i < size1; ++i) s.pool[i] = group1->pfValues[i];
    for (int i = 0; i < size2; ++i) s.pool[size1 + i] = group2->pfValues[i];
    const float observed =
        std::fabs(static_cast<float>(group1->dbMean) - static_cast<float>(group2->dbMean));
    int count = 0;
    for (int round = 0; round < kRelabellings; ++round) {
        const float m1 = MeanOfEntries(s.pool.data(), &plan.first[static_cast<size_t>(round) * size1], size1);
        const float m2 = MeanOfEntries(s.pool.data(), &plan.second[static_cast<size_t>(round) * size2], size2);
        if (std::fabs(m1 - m2) >= observed) ++count;
    }
    return static_cast<float>(count / (kRelabellings + 1e-6));
}

// The relabelling loop drawing anew; draw() returns the next generator output, already reseeded by
// the caller. Used for pools too large for the shared plans.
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

bool Planned(const SAMPLEPAR* group1, const SAMPLEPAR* group2) {
    return group1->nCount + static_cast<int64_t>(group2->nCount) <= kLargestPlannedPool;
}

}  // namespace

float PermutationTest(const SAMPLEPAR* group1, const SAMPLEPAR* group2) {
    if (!Testable(group1, group2)) return 1.0f;
    PermutationScratch scratch;
    if (Planned(group1, group2)) {
        const std::shared_ptr<const RelabellingPlan> plan = PlanFor(group1->nCount, group2->nCount);
        const float p = CountWithPlan(group1, group2, *plan, scratch);
        WinSrand(plan->stateAfter);  // where the draws would have left the thread's generator
        return p;
    }
    WinSrand(kSeed);
    return Relabel(group1, group2, [] { return WinRand(); }, scratch);
}

float PermutationTest(const SAMPLEPAR* group1, const SAMPLEPAR* group2, WindowsRandom& generator,
                      PermutationScratch& scratch) {
    if (!Testable(group1, group2)) return 1.0f;
    if (Planned(group1, group2)) {
        const std::shared_ptr<const RelabellingPlan> plan = PlanFor(group1->nCount, group2->nCount);
        const float p = CountWithPlan(group1, group2, *plan, scratch);
        generator.Seed(plan->stateAfter);
        return p;
    }
    generator.Seed(kSeed);
    return Relabel(group1, group2, [&generator] { return generator.Next(); }, scratch);
}

}  // namespace tavelon
