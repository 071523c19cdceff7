#include "statistics/permutation_p_value.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "velmoran_common/parallel_for.h"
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

// Counting many tests of one pair of sizes at once: kLanes tests side by side, their pools laid out
// entry by entry (block[l * kLanes + lane] is pool entry l of test lane), so one relabelling's entry
// adds one vector of values. Each lane sums its entries in the single test's order, so every lane's
// means, and so its count, are bit for bit those of PermutationTest. kRoundsTogether relabellings
// run side by side too: their sums are independent chains, which hides the latency of the adds.
constexpr int kLanes = 16;
constexpr int kRoundsTogether = 4;
constexpr int kRoundsPerTask = 250;

typedef float LaneValues __attribute__((vector_size(kLanes * sizeof(float))));
typedef int32_t LaneCounts __attribute__((vector_size(kLanes * sizeof(int32_t))));

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TAVELON_PERMUTATION_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define TAVELON_PERMUTATION_CLONES
#endif

// The sums over `count` entries of `rounds` consecutive relabellings (entries[r * count + k]).
template <int rounds>
inline __attribute__((always_inline)) void SumEntries(const float* block, const uint16_t* entries, int count,
                                                      LaneValues* sums) {
    LaneValues sum[rounds] = {};
    for (int k = 0; k < count; ++k)
        for (int r = 0; r < rounds; ++r) {
            LaneValues values;
            __builtin_memcpy(&values, block + static_cast<size_t>(entries[r * count + k]) * kLanes, sizeof values);
            sum[r] += values;
        }
    for (int r = 0; r < rounds; ++r) sums[r] = sum[r];
}

template <int rounds>
inline __attribute__((always_inline)) void CountRounds(const float* block, const RelabellingPlan& plan, int round,
                                                       LaneValues observed, LaneCounts& counts) {
    const int size1 = plan.size1, size2 = plan.size2;
    LaneValues sum1[rounds], sum2[rounds];
    SumEntries<rounds>(block, &plan.first[static_cast<size_t>(round) * size1], size1, sum1);
    SumEntries<rounds>(block, &plan.second[static_cast<size_t>(round) * size2], size2, sum2);
    const LaneCounts magnitude = LaneCounts{} + 0x7FFFFFFF;  // every bit but the sign
    for (int r = 0; r < rounds; ++r) {
        const LaneValues difference = sum1[r] / static_cast<float>(size1) - sum2[r] / static_cast<float>(size2);
        const LaneValues d = reinterpret_cast<LaneValues>(reinterpret_cast<LaneCounts>(difference) & magnitude);
        counts -= d >= observed;  // a lane that reaches the observed difference holds -1
    }
}

// The counts of rounds [begin, end) for one block of kLanes tests, added to counts.
TAVELON_PERMUTATION_CLONES
void CountLaneBlock(const float* block, const float* observed, const RelabellingPlan& plan, int begin, int end,
                    int32_t* counts) {
    LaneValues limit;
    __builtin_memcpy(&limit, observed, sizeof limit);
    LaneCounts count = {};
    int round = begin;
    for (; round + kRoundsTogether <= end; round += kRoundsTogether)
        CountRounds<kRoundsTogether>(block, plan, round, limit, count);
    for (; round < end; ++round) CountRounds<1>(block, plan, round, limit, count);
    for (int lane = 0; lane < kLanes; ++lane) counts[lane] += count[lane];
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

SameSizePermutationTests::SameSizePermutationTests(int size1, int size2) : size1_(size1), size2_(size2) {}

void SameSizePermutationTests::Add(const double* group1, double mean1, const double* group2, double mean2) {
    for (int i = 0; i < size1_; ++i) pools_.push_back(static_cast<float>(group1[i]));
    for (int i = 0; i < size2_; ++i) pools_.push_back(static_cast<float>(group2[i]));
    means_.push_back(mean1);
    means_.push_back(mean2);
}

std::vector<float> SameSizePermutationTests::PValues() const {
    const int tests = Count();
    std::vector<float> p(static_cast<size_t>(tests), 1.0f);
    if (tests == 0 || size1_ < 1 || size2_ < 1) return p;  // a group without values: nothing significant
    const int n = size1_ + size2_;
    if (n > kLargestPlannedPool) {
        ParallelFor(tests, [&](int64_t begin, int64_t end) {
            PermutationScratch scratch;
            for (int64_t t = begin; t < end; ++t) {
                std::vector<float> values(pools_.begin() + t * n, pools_.begin() + (t + 1) * n);
                const SAMPLEPAR group1{values.data(), means_[2 * t], size1_};
                const SAMPLEPAR group2{values.data() + size1_, means_[2 * t + 1], size2_};
                WindowsRandom generator(kSeed);
                p[t] = Relabel(&group1, &group2, [&generator] { return generator.Next(); }, scratch);
            }
        }, 1);
        return p;
    }

    const std::shared_ptr<const RelabellingPlan> plan = PlanFor(size1_, size2_);
    const int blocks = (tests + kLanes - 1) / kLanes;
    std::vector<float> laid(static_cast<size_t>(blocks) * n * kLanes, 0.0f);
    std::vector<float> limits(static_cast<size_t>(blocks) * kLanes, 0.0f);
    for (int t = 0; t < tests; ++t) {
        float* block = &laid[static_cast<size_t>(t / kLanes) * n * kLanes];
        const float* pool = &pools_[static_cast<size_t>(t) * n];
        for (int l = 0; l < n; ++l) block[static_cast<size_t>(l) * kLanes + t % kLanes] = pool[l];
        limits[t] = std::fabs(static_cast<float>(means_[2 * t]) - static_cast<float>(means_[2 * t + 1]));
    }
    // Tasks of a block of tests and a stretch of rounds, each with its own counts: integer sums, so
    // the total does not depend on how the rounds were split.
    const int stretches = (kRelabellings + kRoundsPerTask - 1) / kRoundsPerTask;
    std::vector<int32_t> counts(static_cast<size_t>(blocks) * stretches * kLanes, 0);
    ParallelFor(static_cast<int64_t>(blocks) * stretches, [&](int64_t begin, int64_t end) {
        for (int64_t task = begin; task < end; ++task) {
            const int block = static_cast<int>(task / stretches), stretch = static_cast<int>(task % stretches);
            const int first = stretch * kRoundsPerTask;
            const int last = std::min(kRelabellings, first + kRoundsPerTask);
            CountLaneBlock(&laid[static_cast<size_t>(block) * n * kLanes], &limits[static_cast<size_t>(block) * kLanes],
                           *plan, first, last, &counts[static_cast<size_t>(task) * kLanes]);
        }
    }, 1);
    for (int t = 0; t < tests; ++t) {
        int count = 0;
        for (int stretch = 0; stretch < stretches; ++stretch)
            count += counts[(static_cast<size_t>(t / kLanes) * stretches + stretch) * kLanes + t % kLanes];
        p[t] = static_cast<float>(count / (kRelabellings + 1e-6));
    }
    return p;
}

}  // namespace tavelon
