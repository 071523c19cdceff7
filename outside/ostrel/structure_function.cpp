/*
 * Summarises how functional connectivity relates to fibre counts and distances over the region
 * pairs above the diagonal. A first pass over row blocks finds the largest distance and count,
 * which size the bins, and the means. A second pass fills the bins and sums products centred on
 * those means, so it can only run after the first has been merged and its values checked. Each
 * block writes to its own slot, and the slots are added in block order. Spearman needs a further
 * serial pass that collects the values and ranks them before the shared Pearson code correlates
 * them.
 */
#include "structure_function.h"

#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ostrel {

namespace {

// The rows are cut into this many blocks of about equal pair counts whatever the thread count, so
// the block sums, added in block order, are the same on any machine.
constexpr int kRowBlocks = 32;
// Above this many bins the blocks would hold too much: one block takes all rows.
constexpr int kBlockedBinsLimit = 1 << 16;

// Regions alternate between hemispheres by index parity, so 0 and 2 are within one hemisphere
// while 0 and 1 are across. A value outside the enumeration selects no pair.
bool InPairSet(SummaryPairs pairs, int r, int c) {
    switch (pairs) {
        case SummaryPairs::All: return true;
        case SummaryPairs::WithinHemisphere: return (r % 2) == (c % 2);
        case SummaryPairs::AcrossHemispheres: return (r % 2) != (c % 2);
    }
    return false;
}

// A pair whose distance is NaN, infinite or negative drops out of the distance figures only; it
// still counts in the fibre figures and among the pairs.
bool UsableDistance(float d) { return std::isfinite(d) && d >= 0.0f; }

// First rows of the blocks: rows r < m - 1 hold m - 1 - r pairs each.
std::vector<int> BlockStarts(int m, int blocks) {
    std::vector<int> starts{0};
    const double total = 0.5 * static_cast<double>(m) * (m - 1);
    double done = 0.0;
    for (int r = 0; r < m - 1 && static_cast<int>(starts.size()) < blocks; ++r) {
        done += m - 1 - r;
        // A block closes at the first row where the running pair count reaches its share. With m =
        // 5 and 2 blocks there are 10 pairs: row 0 brings 4, row 1 brings 7, which passes 5, so
        // the starts become 0, 2 and, after padding, 4. When there are fewer rows than blocks the
        // padding repeats m - 1 and the last blocks are empty.
        if (done >= total * static_cast<double>(starts.size()) / blocks) starts.push_back(r + 1);
    }
    while (static_cast<int>(starts.size()) <= blocks) starts.push_back(std::max(m - 1, 0));
    return starts;
}

// What the first pass finds: the sizes of the bins and the means the correlations centre on.
struct FirstPass {
    int64_t pairs = 0;
    // The -1 stays when no pair has a usable distance, and later yields zero distance bins.
    float largestDistance = -1.0f;
    int32_t largestCount = -1;
    int64_t connected = 0;
    double connectedFc = 0.0, connectedFibres = 0.0;
    int64_t withDistance = 0;
    double distanceFc = 0.0, distanceSum = 0.0;
    int32_t negativeCount = 0;
    int negativeRow = -1, negativeColumn = -1;

    void Add(const FirstPass& o) {
        pairs += o.pairs;
        largestDistance = std::max(largestDistance, o.largestDistance);
        largestCount = std::max(largestCount, o.largestCount);
        connected += o.connected;
        connectedFc += o.connectedFc;
        connectedFibres += o.connectedFibres;
        withDistance += o.withDistance;
        distanceFc += o.distanceFc;
        distanceSum += o.distanceSum;
        // Blocks are added in row order, so keeping the first negative count found reports the
        // same pair however the threads were scheduled.
        if (negativeRow < 0 && o.negativeRow >= 0) {
            negativeCount = o.negativeCount;
            negativeRow = o.negativeRow;
            negativeColumn = o.negativeColumn;
        }
    }
};

// What the second pass sums: the bins and the centred products of the two Pearson correlations.
struct SecondPass {
    std::vector<double> connectedSum, unconnectedSum, fibreFcSum, fibreDistanceSum;
    std::vector<int64_t> connectedCount, unconnectedCount, fibreCount, fibreDistanceCount;
    double fibreXY = 0, fibreXX = 0, fibreYY = 0;
    double distanceXY = 0, distanceXX = 0, distanceYY = 0;

    // All bins start at zero. Add walks the sizes of the left side, so both sides must have been
    // built with the same bin numbers.
    SecondPass(size_t distanceBins, size_t fibreBins)
        : connectedSum(distanceBins), unconnectedSum(distanceBins), fibreFcSum(fibreBins), fibreDistanceSum(fibreBins),
          connectedCount(distanceBins), unconnectedCount(distanceBins), fibreCount(fibreBins),
          fibreDistanceCount(fibreBins) {}

    void Add(const SecondPass& o) {
        for (size_t b = 0; b < connectedSum.size(); ++b) {
            connectedSum[b] += o.connectedSum[b];
            unconnectedSum[b] += o.unconnectedSum[b];
            connectedCount[b] += o.connectedCount[b];
            unconnectedCount[b] += o.unconnectedCount[b];
        }
        for (size_t e = 0; e < fibreFcSum.size(); ++e) {
            fibreFcSum[e] += o.fibreFcSum[e];
            fibreDistanceSum[e] += o.fibreDistanceSum[e];
            fibreCount[e] += o.fibreCount[e];
            fibreDistanceCount[e] += o.fibreDistanceCount[e];
        }
        fibreXY += o.fibreXY;
        fibreXX += o.fibreXX;
        fibreYY += o.fibreYY;
        distanceXY += o.distanceXY;
        distanceXX += o.distanceXX;
        distanceYY += o.distanceYY;
    }
};

// An empty bin gives 0, which a reader of the summary cannot tell from a true mean of 0.
double Ratio(double sum, int64_t count) { return count > 0 ? sum / static_cast<double>(count) : 0.0; }

double CorrelationOf(double xy, double xx, double yy, int64_t n) {
    // Fewer than three pairs, or a side without any spread, give 0 instead of a division by zero.
    // NaN sums fail both comparisons, so they pass through and the result is NaN.
    if (n < 3 || xx <= 0.0 || yy <= 0.0) return 0.0;
    return xy / std::sqrt(xx * yy);
}

// Runs `body(block, firstRow, endRow)` over the row blocks, on all cores when there are several.
template <class Body>
void ForEachBlock(const std::vector<int>& starts, int blocks, const Body& body) {
    ParallelFor(blocks, [&](int64_t begin, int64_t end) {
        for (int64_t b = begin; b < end; ++b) body(static_cast<int>(b), starts[static_cast<size_t>(b)],
                                                   starts[static_cast<size_t>(b) + 1]);
    }, 1);
}

}  // namespace

// Gives 1-based ranks in the order of the input, with tied values sharing the mean of their ranks.
// For {3, 1, 3} the sorted order is 1, 3, 3, so the 1 gets rank 1 and both 3s get (2 + 3) / 2 =
// 2.5, which returns {2.5, 1, 2.5}.
std::vector<double> AverageRanks(const std::vector<double>& values) {
    const size_t n = values.size();
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    // Values that are no number go last and get no rank, so a correlation with them is no number
    // either, as with Pearson's r of the values themselves.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        // NaN has to be handled explicitly, because a plain less-than with NaN in the data is not
        // the strict weak ordering that the sort requires.
        return !std::isnan(values[a]) && (std::isnan(values[b]) || values[a] < values[b]);
    });
    std::vector<double> ranks(n, std::nan(""));
    size_t numbers = n;
    while (numbers > 0 && std::isnan(values[order[numbers - 1]])) --numbers;
    for (size_t i = 0; i < numbers;) {
        size_t j = i + 1;
        while (j < numbers && values[order[j]] == values[order[i]]) ++j;
        const double mean = 0.5 * static_cast<double>(i + 1 + j);  // ranks i + 1 .. j
        for (size_t k = i; k < j; ++k) ranks[order[k]] = mean;
        i = j;
    }
    return ranks;
}

double PearsonCorrelation(const std::vector<double>& x, const std::vector<double>& y) {
    // Values of the longer vector beyond the length of the shorter one are ignored.
    const size_t n = std::min(x.size(), y.size());
    if (n < 3) return 0.0;
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < n; ++i) {
        const double dx = x[i] - mx, dy = y[i] - my;
        xy += dx * dy;
        xx += dx * dx;
        yy += dy * dy;
    }
    return CorrelationOf(xy, xx, yy, static_cast<int64_t>(n));
}

// Reads only the entries with c > r, so the lower triangles and diagonals of the three m by m
// matrices have no influence. It returns false with a reason in why for bad input, and true with
// an empty summary when there is nothing to summarise. The output is reset first, so a refused
// call leaves no values from an earlier one.
bool SummariseStructureFunction(const float* fc, const int32_t* fibres, const float* distances, int m,
                                SummaryPairs pairs, SummaryCorrelation correlation, StructureFunctionSummary& out,
                                std::string& why) {
    out = StructureFunctionSummary{};
    if (m < 0) {
        why = "the matrices cannot have " + std::to_string(m) + " rows";
        return false;
    }
    if (m > 0 && (fc == nullptr || fibres == nullptr || distances == nullptr)) {
        why = fc == nullptr ? "no functional matrix was given"
                            : fibres == nullptr ? "no fibre-count matrix was given" : "no distance matrix was given";
        return false;
    }
    if (m < 2) return true;  // no pair: every value 0, no bin

    // The 64-bit side makes r * side a 64-bit product; in int it would overflow once m passes
    // 46340.
    const int64_t side = m;
    const std::vector<int> starts = BlockStarts(m, kRowBlocks);

    std::vector<FirstPass> first(kRowBlocks);
    ForEachBlock(starts, kRowBlocks, [&](int block, int r0, int r1) {
        FirstPass& f = first[static_cast<size_t>(block)];
        for (int r = r0; r < r1; ++r) {
            for (int c = r + 1; c < m; ++c) {
                if (!InPairSet(pairs, r, c)) continue;
                const int64_t i = r * side + c;
                const int32_t count = fibres[i];
                if (count < 0) {
                    // The body cannot return from the outer function, so the block notes its first
                    // negative count and goes on. The refusal follows once all blocks are merged.
                    if (f.negativeRow < 0) f.negativeCount = count, f.negativeRow = r, f.negativeColumn = c;
                    continue;
                }
                // The functional value is not tested for NaN, so one such value makes the means
                // and correlations it enters NaN as well.
                const double value = fc[i];
                ++f.pairs;
                f.largestCount = std::max(f.largestCount, count);
                if (count > 0) {
                    ++f.connected;
                    f.connectedFc += value;
                    f.connectedFibres += count;
                }
                const float d = distances[i];
                if (UsableDistance(d)) {
                    f.largestDistance = std::max(f.largestDistance, d);
                    ++f.withDistance;
                    f.distanceFc += value;
                    f.distanceSum += d;
                }
            }
        }
    });
    FirstPass all;
    for (const FirstPass& f : first) all.Add(f);
    if (all.negativeRow >= 0) {
        why = "the fibre count " + std::to_string(all.negativeCount) + " of the pair (" +
              std::to_string(all.negativeRow + 1) + ", " + std::to_string(all.negativeColumn + 1) + ") is negative";
        return false;
    }
    // A set can be empty even with m = 2: the only pair is (0, 1), which is not within one
    // hemisphere. The summary then has no bins.
    if (all.pairs == 0) return true;

    // Bins are 1 mm wide and start at 0, so a largest distance of 12.7 needs floor(12.7) + 1 = 13
    // bins, numbered 0 to 12.
    const double distanceBinsWanted = all.largestDistance >= 0.0f ? std::floor(all.largestDistance) + 1.0 : 0.0;
    // Compared as a double before the conversion to size_t, since a finite float can be far larger
    // than any integer type holds.
    if (distanceBinsWanted > kMaxSummaryElements) {
        why = "the distance " + std::to_string(all.largestDistance) + " mm is beyond the " +
              std::to_string(kMaxSummaryElements) + " 1-mm bins of a summary";
        return false;
    }
    // Widened before adding 1, because the largest int32_t count would overflow otherwise.
    if (static_cast<int64_t>(all.largestCount) + 1 > kMaxSummaryElements) {
        why = "the fibre count " + std::to_string(all.largestCount) + " is beyond the " +
              std::to_string(kMaxSummaryElements) + " elements of a summary";
        return false;
    }
    const size_t distanceBins = static_cast<size_t>(distanceBinsWanted);
    // One bin per fibre count from 0 to the largest, so the count itself is the index. It is at
    // least 1 here, because some pair was seen.
    const size_t fibreBins = static_cast<size_t>(all.largestCount) + 1;
    // These means cover the connected pairs alone, whereas the two distance means below cover all
    // pairs with a usable distance, connected or not. Each correlation must be centred on the
    // means of its own pairs.
    const double meanConnectedFc = Ratio(all.connectedFc, all.connected);
    const double meanConnectedFibres = Ratio(all.connectedFibres, all.connected);
    const double meanDistanceFc = Ratio(all.distanceFc, all.withDistance);
    const double meanDistance = Ratio(all.distanceSum, all.withDistance);

    // Each block holds a full set of bins, so 32 blocks multiply the memory by 32. Past the limit
    // a single block covers rows 0 to m - 2.
    const int blocks = distanceBins + fibreBins > static_cast<size_t>(kBlockedBinsLimit) ? 1 : kRowBlocks;
    const std::vector<int> secondStarts = blocks == kRowBlocks ? starts : std::vector<int>{0, m - 1};
    std::vector<SecondPass> second(static_cast<size_t>(blocks), SecondPass(distanceBins, fibreBins));
    ForEachBlock(secondStarts, blocks, [&](int block, int r0, int r1) {
        SecondPass& s = second[static_cast<size_t>(block)];
        for (int r = r0; r < r1; ++r) {
            for (int c = r + 1; c < m; ++c) {
                if (!InPairSet(pairs, r, c)) continue;
                const int64_t i = r * side + c;
                const int32_t count = fibres[i];
                const double value = fc[i];
                const float d = distances[i];
                const bool hasDistance = UsableDistance(d);
                // Indexing by the count relies on the earlier refusal of negative counts and on
                // the bins having been sized by the largest one.
                s.fibreFcSum[static_cast<size_t>(count)] += value;
                ++s.fibreCount[static_cast<size_t>(count)];
                if (hasDistance) {
                    const size_t bin = static_cast<size_t>(d);  // floor of a finite d >= 0
                    if (count > 0) {
                        s.connectedSum[bin] += value;
                        ++s.connectedCount[bin];
                    } else {
                        s.unconnectedSum[bin] += value;
                        ++s.unconnectedCount[bin];
                    }
                    s.fibreDistanceSum[static_cast<size_t>(count)] += d;
                    ++s.fibreDistanceCount[static_cast<size_t>(count)];
                    const double dx = value - meanDistanceFc, dy = d - meanDistance;
                    s.distanceXY += dx * dy;
                    s.distanceXX += dx * dx;
                    s.distanceYY += dy * dy;
                }
                // Pairs without fibres fill bin 0 above but stay out of the correlation with the
                // fibre count.
                if (count > 0) {
                    const double dx = value - meanConnectedFc, dy = count - meanConnectedFibres;
                    s.fibreXY += dx * dy;
                    s.fibreXX += dx * dx;
                    s.fibreYY += dy * dy;
                }
            }
        }
    });
    SecondPass sums(distanceBins, fibreBins);
    for (const SecondPass& s : second) sums.Add(s);

    out.connectedByDistance.resize(distanceBins);
    out.unconnectedByDistance.resize(distanceBins);
    for (size_t b = 0; b < distanceBins; ++b) {
        out.connectedByDistance[b] = static_cast<float>(Ratio(sums.connectedSum[b], sums.connectedCount[b]));
        out.unconnectedByDistance[b] = static_cast<float>(Ratio(sums.unconnectedSum[b], sums.unconnectedCount[b]));
    }
    out.fcByFibres.resize(fibreBins);
    out.distanceByFibres.resize(fibreBins);
    for (size_t e = 0; e < fibreBins; ++e) {
        out.fcByFibres[e] = static_cast<float>(Ratio(sums.fibreFcSum[e], sums.fibreCount[e]));
        out.distanceByFibres[e] = static_cast<float>(Ratio(sums.fibreDistanceSum[e], sums.fibreDistanceCount[e]));
    }
    out.connectedMeanFc = static_cast<float>(meanConnectedFc);
    // The divisor is positive because a summary without pairs has already returned.
    out.connectedFraction = static_cast<float>(static_cast<double>(all.connected) / static_cast<double>(all.pairs));

    if (correlation == SummaryCorrelation::Pearson) {
        out.fcFibreCorrelation = static_cast<float>(CorrelationOf(sums.fibreXY, sums.fibreXX, sums.fibreYY, all.connected));
        out.fcDistanceCorrelation =
            static_cast<float>(CorrelationOf(sums.distanceXY, sums.distanceXX, sums.distanceYY, all.withDistance));
        return true;
    }
    // Spearman: the pairs' values are ranked, then correlated as Pearson's r.
    std::vector<double> connectedFc, connectedFibres, distanceFc, distanceValues;
    // The first pass counted with the same conditions as the loop below, so the reserved sizes are
    // exact.
    connectedFc.reserve(static_cast<size_t>(all.connected));
    connectedFibres.reserve(static_cast<size_t>(all.connected));
    distanceFc.reserve(static_cast<size_t>(all.withDistance));
    distanceValues.reserve(static_cast<size_t>(all.withDistance));
    for (int r = 0; r < m - 1; ++r) {
        for (int c = r + 1; c < m; ++c) {
            if (!InPairSet(pairs, r, c)) continue;
            const int64_t i = r * side + c;
            if (fibres[i] > 0) {
                // The two vectors grow together, so equal positions belong to the same pair when
                // the ranks are correlated.
                connectedFc.push_back(fc[i]);
                connectedFibres.push_back(fibres[i]);
            }
            if (UsableDistance(distances[i])) {
                distanceFc.push_back(fc[i]);
                distanceValues.push_back(distances[i]);
            }
        }
    }
    out.fcFibreCorrelation =
        static_cast<float>(PearsonCorrelation(AverageRanks(connectedFc), AverageRanks(connectedFibres)));
    out.fcDistanceCorrelation =
        static_cast<float>(PearsonCorrelation(AverageRanks(distanceFc), AverageRanks(distanceValues)));
    return true;
}

}  // namespace ostrel
