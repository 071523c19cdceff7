/*
 * Compares three groups cell by cell and keeps the pairwise t values that survive a correction.
 * ThreeGroupCellOf reduces one cell to means, sums of squares, Levene's W and the ANOVA F.
 * ThreeGroupAnova runs it over the cells in parallel, lets those results gate the pair
 * comparisons, and collects t, p and a tested flag per pair and cell. The correction follows
 * serially, since a pair's threshold needs the p values of all its tested cells.
 */
#include "statistics/three_group_anova.h"

#include <cmath>
#include <vector>

#include "statistics/corrected_threshold.h"
#include "statistics/p_values.h"
#include "statistics/permutation_p_value.h"
#include "statistics/sample_spread.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/windows_rand.h"

namespace tavelon {

namespace {

// (a, b) of slots 0, 1, 2: groups 1 and 3, 2 and 3, 1 and 2 (0-based here).
constexpr int kPairs[3][2] = {{0, 2}, {1, 2}, {0, 1}};

}  // namespace

// Divides by each group size, so no group may be empty; ThreeGroupAnova returns early for sizes
// below 2.
ThreeGroupCell ThreeGroupCellOf(const float* values, const int size[3]) {
    // Every sum in double: values near 1e4 leave a between-group sum of a few units, which 32-bit
    // sums of squares lose.
    ThreeGroupCell cell{};
    const int total = size[0] + size[1] + size[2];
    double meanDeviation[3];
    double allValues = 0.0, allDeviations = 0.0;
    // first is advanced before g, so it grows by the size of the group just finished.
    for (int g = 0, first = 0; g < 3; first += size[g], ++g) {
        double sum = 0.0;
        for (int s = 0; s < size[g]; ++s) sum += values[first + s];
        // Equal values have their common value as the mean: their deviations are exactly 0.
        cell.mean[g] = SampleMean(values + first, size[g], sum, size[g]);
        cell.equal[g] = AllEqual(values + first, size[g]);
        double deviations = 0.0, squares = 0.0;
        for (int s = 0; s < size[g]; ++s) {
            const double z = std::fabs(values[first + s] - cell.mean[g]);
            deviations += z;
            squares += z * z;
        }
        meanDeviation[g] = deviations / size[g];
        cell.sumOfSquares[g] = squares;
        allValues += sum;
        allDeviations += deviations;
    }
    const double grandDeviation = allDeviations / total;
    const double grandMean = allValues / total;
    // A second pass is needed because both within and between sums use means known only after the
    // first.
    double leveneBetween = 0.0, leveneWithin = 0.0, anovaBetween = 0.0, anovaWithin = 0.0;
    for (int g = 0, first = 0; g < 3; first += size[g], ++g) {
        leveneBetween += size[g] * (grandDeviation - meanDeviation[g]) * (grandDeviation - meanDeviation[g]);
        anovaBetween += size[g] * (grandMean - cell.mean[g]) * (grandMean - cell.mean[g]);
        for (int s = 0; s < size[g]; ++s) {
            const double z = std::fabs(values[first + s] - cell.mean[g]);
            leveneWithin += (z - meanDeviation[g]) * (z - meanDeviation[g]);
            anovaWithin += (values[first + s] - cell.mean[g]) * (values[first + s] - cell.mean[g]);
        }
    }
    if (cell.equal[0] && cell.equal[1] && cell.equal[2]) {
        // No variance in any group: neither statistic is defined, nothing differs.
        cell.levene = cell.anova = 0.0f;
        cell.leveneP = cell.anovaP = 1.0;
        return cell;
    }
    cell.levene = static_cast<float>((total - 3) * leveneBetween / (2 * leveneWithin + 1e-10));
    // Groups {1, 3}, {2, 4}, {6, 8} have means 2, 3, 7 and grand mean 4: between = 2 (4 + 1 + 9) =
    // 28, within = 6, F = 3 * 28 / (2 * 6) = 7.
    cell.anova = static_cast<float>((total - 3) * anovaBetween / (2 * anovaWithin + 1e-8));
    cell.leveneP = FTestPValue(cell.levene, 2, total - 3);
    cell.anovaP = FTestPValue(cell.anova, 2, total - 3);
    return cell;
}

void ThreeGroupAnova(const float* x, long long cells, const int size[3], int method, float alpha,
                     const PostHocGates& gates, float* slots, int threads) {
    if (x == nullptr || slots == nullptr || cells < 1) return;
    for (int g = 0; g < 3; ++g)
        if (size[g] < 2) return;
    const int total = size[0] + size[1] + size[2];
    std::vector<float> t(3 * cells, 0.0f), p(3 * cells, 1.0f);
    // Per pair and cell: a test was performed (the cell has a kept value and the pair has variance).
    std::vector<char> tested(3 * cells, 0);

    // Each cell index belongs to one range, so threads write different elements. tested holds
    // chars because neighbouring vector<bool> elements share storage and parallel writes would
    // race.
    ParallelFor(cells, [&](int64_t begin, int64_t end) {
        std::vector<float> values(total);
        PermutationScratch scratch;
        WindowsRandom generator;
        for (int64_t u = begin; u < end; ++u) {
            bool any = false;
            for (int s = 0; s < total; ++s) {
                values[s] = x[s * cells + u];
                any |= values[s] != 0.0f;
            }
            if (!any) continue;  // no subject kept this connection: no test
            const ThreeGroupCell cell = ThreeGroupCellOf(values.data(), size);
            if (cell.equal[0] && cell.equal[1] && cell.equal[2]) continue;  // no variance: no test
            // Sizes 10, 12, 9 give group starts 0, 10, 22.
            const int first[3] = {0, size[0], size[0] + size[1]};
            for (int k = 0; k < 3; ++k) {
                const int a = kPairs[k][0], b = kPairs[k][1];
                if (cell.equal[a] && cell.equal[b]) continue;  // the pair has no variance: no statistic
                // Set before the gate: a pair that is then not compared keeps t 0 and p 1 and
                // still counts in the correction.
                tested[k * cells + u] = 1;
                bool compare;
                // The F test gives one answer for the whole cell, so its pairs pass or fail
                // together; F = 7 with 2 and 3 degrees of freedom has p near 0.074 and compares
                // none. The permutation test decides pair by pair.
                if (cell.leveneP > 0.05) {
                    compare = cell.anovaP < 0.05;
                } else {
                    SAMPLEPAR groupA{values.data() + first[a], cell.mean[a], size[a]};
                    SAMPLEPAR groupB{values.data() + first[b], cell.mean[b], size[b]};
                    compare = PermutationTest(&groupA, &groupB, generator, scratch) < gates.gate[k];
                }
                if (!compare) continue;
                const double d = cell.mean[a] - cell.mean[b];
                // For {1, 3} against {6, 8}: d = 2 - 7 = -5, e = sqrt((2 + 2) / 4 * (1/2 + 1/2)) =
                // 1, t = -5. A negative t means the pair's second group has the larger mean.
                const double e = std::sqrt((cell.sumOfSquares[a] + cell.sumOfSquares[b]) / (size[a] + size[b]) *
                                           (1.0 / size[a] + 1.0 / size[b]));
                const double pairT = d / (e + 1e-11);
                t[k * cells + u] = static_cast<float>(pairT);
                p[k * cells + u] = static_cast<float>(TTestPValue(pairT, size[a] + size[b] - 1));
            }
        }
    }, 0, nullptr, threads);

    std::vector<float> list;
    for (int k = 0; k < 3; ++k) {
        // Emptied for each pair, so one pair's p values never affect another's threshold.
        list.clear();
        for (long long u = 0; u < cells; ++u)
            if (tested[k * cells + u]) list.push_back(p[k * cells + u]);
        const float threshold = CorrectedPThreshold(list.data(), static_cast<int>(list.size()), method, alpha);
        for (long long u = 0; u < cells; ++u)
            if (tested[k * cells + u] && p[k * cells + u] <= threshold) slots[k * cells + u] = t[k * cells + u];
    }
}

}  // namespace tavelon
