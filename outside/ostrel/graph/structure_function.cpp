#include "graph/structure_function.h"

#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ostrel {

namespace {

// The rows are cut into this many blocks of about equal pair counts whatever the thread count, so
// the block sums, added in block order, are the same on any machine.
constexpr int kRowBlocks = 32;
// The bins a block holds at most, so that all blocks together stay small.
constexpr size_t kBlockBinsLimit = 1 << 14;

// Calls visit(index, column) for the pairs (r, c), c > r, of rows r0 .. r1 - 1 in the set: every
// column, or every second one (the same parity as r, or the other), so no pair is tested in vain.
template <class Visit>
void VisitPairs(SummaryPairs pairs, int m, int r0, int r1, const Visit& visit) {
    const int offset = pairs == SummaryPairs::WithinHemisphere ? 2 : 1;
    const int stride = pairs == SummaryPairs::All ? 1 : 2;
    for (int r = r0; r < r1; ++r) {
        const int64_t row = static_cast<int64_t>(r) * m;
        for (int c = r + offset; c < m; c += stride) visit(row + c, r, c);
    }
}

bool UsableDistance(float d) { return std::isfinite(d) && d >= 0.0f; }

// First rows of the blocks: rows r < m - 1 hold m - 1 - r pairs each.
std::vector<int> BlockStarts(int m, int blocks) {
    std::vector<int> starts{0};
    const double total = 0.5 * static_cast<double>(m) * (m - 1);
    double done = 0.0;
    for (int r = 0; r < m - 1 && static_cast<int>(starts.size()) < blocks; ++r) {
        done += m - 1 - r;
        if (done >= total * static_cast<double>(starts.size()) / blocks) starts.push_back(r + 1);
    }
    while (static_cast<int>(starts.size()) <= blocks) starts.push_back(std::max(m - 1, 0));
    return starts;
}

// Shifted sums of one Pearson correlation: x and y are taken less a fixed reference (a value of the
// record), so the one-pass formula keeps its precision where the values lie far from 0.
struct PairSums {
    int64_t n = 0;
    double x = 0, y = 0, xy = 0, xx = 0, yy = 0;

    void Add(const PairSums& o) {
        n += o.n;
        x += o.x;
        y += o.y;
        xy += o.xy;
        xx += o.xx;
        yy += o.yy;
    }
    double Correlation() const {
        if (n < 3) return 0.0;
        const double count = static_cast<double>(n);
        const double sxy = xy - x * y / count, sxx = xx - x * x / count, syy = yy - y * y / count;
        if (sxx <= 0.0 || syy <= 0.0) return 0.0;
        return sxy / std::sqrt(sxx * syy);
    }
};

// What one pass over a block of rows sums. The bins grow to the largest distance and count met;
// the distance bins interleave the unconnected (2b) and connected (2b + 1) pairs, so a pair's bin
// is chosen without a branch.
struct BlockSums {
    int64_t pairs = 0, connected = 0;
    double connectedFc = 0;
    float largestDistance = -1.0f;
    int32_t largestCount = -1;
    bool beyondBins = false;
    bool tooManyBins = false;  // more bins than a block holds: the record is summed as one block
    int32_t negativeCount = 0;
    int negativeRow = -1, negativeColumn = -1;
    std::vector<double> distanceFcSum, fibreFcSum, fibreDistanceSum;
    std::vector<int64_t> distanceCount, fibreCount, fibreDistanceCount;
    PairSums fibreCorrelation, distanceCorrelation;

    void Add(const BlockSums& o) {
        pairs += o.pairs;
        connected += o.connected;
        connectedFc += o.connectedFc;
        largestDistance = std::max(largestDistance, o.largestDistance);
        largestCount = std::max(largestCount, o.largestCount);
        beyondBins = beyondBins || o.beyondBins;
        if (negativeRow < 0 && o.negativeRow >= 0) {
            negativeCount = o.negativeCount;
            negativeRow = o.negativeRow;
            negativeColumn = o.negativeColumn;
        }
        AddBins(distanceFcSum, o.distanceFcSum);
        AddBins(distanceCount, o.distanceCount);
        AddBins(fibreFcSum, o.fibreFcSum);
        AddBins(fibreCount, o.fibreCount);
        AddBins(fibreDistanceSum, o.fibreDistanceSum);
        AddBins(fibreDistanceCount, o.fibreDistanceCount);
        fibreCorrelation.Add(o.fibreCorrelation);
        distanceCorrelation.Add(o.distanceCorrelation);
    }
    template <class T>
    static void AddBins(std::vector<T>& to, const std::vector<T>& from) {
        if (to.size() < from.size()) to.resize(from.size(), T{});
        for (size_t b = 0; b < from.size(); ++b) to[b] += from[b];
    }
};

double Ratio(double sum, int64_t count) { return count > 0 ? sum / static_cast<double>(count) : 0.0; }

double CorrelationOf(double xy, double xx, double yy, int64_t n) {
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

struct RecordInputs {
    const float* fc;
    const int32_t* fibres;
    const float* distances;
    int m;
    SummaryPairs pairs;
    double fcReference, fibreReference, distanceReference;
};

// The sums of the pairs of rows r0 .. r1 - 1. The running sums are locals, so they stay in
// registers rather than going through memory the bins might share.
void SumBlock(const RecordInputs& in, int r0, int r1, size_t binLimit, BlockSums& b) {
    int64_t pairCount = 0, connected = 0;
    double connectedFc = 0;
    float largestDistance = -1.0f;
    int32_t largestCount = -1;
    int64_t fn = 0, dn = 0;
    double fx = 0, fy = 0, fxy = 0, fxx = 0, fyy = 0;
    double dx = 0, dy = 0, dxy = 0, dxx = 0, dyy = 0;
    std::vector<double>& distanceFcSum = b.distanceFcSum;
    std::vector<int64_t>& distanceCount = b.distanceCount;
    std::vector<double>& fibreFcSum = b.fibreFcSum;
    std::vector<int64_t>& fibreCount = b.fibreCount;
    std::vector<double>& fibreDistanceSum = b.fibreDistanceSum;
    std::vector<int64_t>& fibreDistanceCount = b.fibreDistanceCount;
    bool tooManyBins = false;
    VisitPairs(in.pairs, in.m, r0, r1, [&](int64_t i, int r, int c) {
        if (tooManyBins) return;
        const int32_t count = in.fibres[i];
        if (count < 0 || count >= kMaxSummaryElements) {
            if (count < 0 && b.negativeRow < 0) b.negativeCount = count, b.negativeRow = r, b.negativeColumn = c;
            if (count >= kMaxSummaryElements) b.beyondBins = true, largestCount = std::max(largestCount, count);
            return;
        }
        const size_t e = static_cast<size_t>(count);
        if (e >= fibreFcSum.size()) {
            if (e >= binLimit) {
                tooManyBins = true;
                return;
            }
            fibreFcSum.resize(e + 1, 0.0);
            fibreCount.resize(e + 1, 0);
            fibreDistanceSum.resize(e + 1, 0.0);
            fibreDistanceCount.resize(e + 1, 0);
        }
        const double value = in.fc[i];
        const int isConnected = count > 0;
        const double mask = isConnected;
        ++pairCount;
        connected += isConnected;
        connectedFc += mask * value;
        largestCount = std::max(largestCount, count);
        fibreFcSum[e] += value;
        ++fibreCount[e];
        // The fibre correlation's terms, masked to the connected pairs.
        const double x = mask * (value - in.fcReference), y = mask * (count - in.fibreReference);
        fn += isConnected;
        fx += x;
        fy += y;
        fxy += x * y;
        fxx += x * x;
        fyy += y * y;
        const float d = in.distances[i];
        if (!UsableDistance(d)) return;
        largestDistance = std::max(largestDistance, d);
        if (d >= static_cast<float>(kMaxSummaryElements)) {
            b.beyondBins = true;
            return;
        }
        const size_t bin = 2 * static_cast<size_t>(d) + static_cast<size_t>(isConnected);  // floor of a finite d >= 0
        if (bin >= distanceFcSum.size()) {
            if (bin >= 2 * binLimit) {
                tooManyBins = true;
                return;
            }
            distanceFcSum.resize(bin + 2, 0.0);
            distanceCount.resize(bin + 2, 0);
        }
        distanceFcSum[bin] += value;
        ++distanceCount[bin];
        fibreDistanceSum[e] += d;
        ++fibreDistanceCount[e];
        const double u = value - in.fcReference, v = d - in.distanceReference;
        ++dn;
        dx += u;
        dy += v;
        dxy += u * v;
        dxx += u * u;
        dyy += v * v;
    });
    b.tooManyBins = tooManyBins;
    b.pairs = pairCount;
    b.connected = connected;
    b.connectedFc = connectedFc;
    b.largestDistance = largestDistance;
    b.largestCount = largestCount;
    b.fibreCorrelation = PairSums{fn, fx, fy, fxy, fxx, fyy};
    b.distanceCorrelation = PairSums{dn, dx, dy, dxy, dxx, dyy};
}

}  // namespace

std::vector<double> AverageRanks(const std::vector<double>& values) {
    const size_t n = values.size();
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    // Values that are no number go last and get no rank, so a correlation with them is no number
    // either, as with Pearson's r of the values themselves.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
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

    // The references the correlations' sums are taken from: the values of the set's first pair.
    const int64_t firstPair = pairs == SummaryPairs::WithinHemisphere ? (m > 2 ? 2 : 1) : 1;
    const double fcReference = fc[firstPair];
    const double fibreReference = fibres[firstPair] > 0 ? fibres[firstPair] : 0;
    const double distanceReference = UsableDistance(distances[firstPair]) ? distances[firstPair] : 0.0;

    // The rows in blocks on all cores, each block's bins held to kBlockBinsLimit; a record whose
    // distances or counts need more (none a brain gives) is summed again as one block.
    const RecordInputs record{fc, fibres, distances, m, pairs, fcReference, fibreReference, distanceReference};
    std::vector<BlockSums> blocks;
    const auto sumBlocks = [&](int blockCount, size_t binLimit) {
        const std::vector<int> starts = BlockStarts(m, blockCount);
        blocks.assign(static_cast<size_t>(blockCount), BlockSums{});
        ForEachBlock(starts, blockCount, [&](int block, int r0, int r1) {
            SumBlock(record, r0, r1, binLimit, blocks[static_cast<size_t>(block)]);
        });
        return std::none_of(blocks.begin(), blocks.end(), [](const BlockSums& b) { return b.tooManyBins; });
    };
    if (!sumBlocks(kRowBlocks, kBlockBinsLimit)) sumBlocks(1, kMaxSummaryElements);
    BlockSums all;
    for (const BlockSums& b : blocks) all.Add(b);
    if (all.negativeRow >= 0) {
        why = "the fibre count " + std::to_string(all.negativeCount) + " of the pair (" +
              std::to_string(all.negativeRow + 1) + ", " + std::to_string(all.negativeColumn + 1) + ") is negative";
        return false;
    }
    if (all.beyondBins) {
        why = all.largestDistance >= static_cast<float>(kMaxSummaryElements)
                  ? "the distance " + std::to_string(all.largestDistance) + " mm is beyond the " +
                        std::to_string(kMaxSummaryElements) + " 1-mm bins of a summary"
                  : "the fibre count " + std::to_string(all.largestCount) + " is beyond the " +
                        std::to_string(kMaxSummaryElements) + " elements of a summary";
        return false;
    }
    if (all.pairs == 0) return true;

    const size_t distanceBins = all.largestDistance >= 0.0f ? static_cast<size_t>(all.largestDistance) + 1 : 0;
    const size_t fibreBins = static_cast<size_t>(all.largestCount) + 1;
    all.distanceFcSum.resize(2 * distanceBins, 0.0);
    all.distanceCount.resize(2 * distanceBins, 0);
    out.connectedByDistance.resize(distanceBins);
    out.unconnectedByDistance.resize(distanceBins);
    for (size_t b = 0; b < distanceBins; ++b) {
        out.connectedByDistance[b] = static_cast<float>(Ratio(all.distanceFcSum[2 * b + 1], all.distanceCount[2 * b + 1]));
        out.unconnectedByDistance[b] = static_cast<float>(Ratio(all.distanceFcSum[2 * b], all.distanceCount[2 * b]));
    }
    out.fcByFibres.resize(fibreBins);
    out.distanceByFibres.resize(fibreBins);
    for (size_t e = 0; e < fibreBins; ++e) {
        out.fcByFibres[e] = static_cast<float>(Ratio(all.fibreFcSum[e], all.fibreCount[e]));
        out.distanceByFibres[e] = static_cast<float>(Ratio(all.fibreDistanceSum[e], all.fibreDistanceCount[e]));
    }
    out.connectedMeanFc = static_cast<float>(Ratio(all.connectedFc, all.connected));
    out.connectedFraction = static_cast<float>(static_cast<double>(all.connected) / static_cast<double>(all.pairs));

    if (correlation == SummaryCorrelation::Pearson) {
        out.fcFibreCorrelation = static_cast<float>(all.fibreCorrelation.Correlation());
        out.fcDistanceCorrelation = static_cast<float>(all.distanceCorrelation.Correlation());
        return true;
    }
    // Spearman: the pairs' values are ranked, then correlated as Pearson's r.
    std::vector<double> connectedFc, connectedFibres, distanceFc, distanceValues;
    connectedFc.reserve(static_cast<size_t>(all.connected));
    connectedFibres.reserve(static_cast<size_t>(all.connected));
    distanceFc.reserve(static_cast<size_t>(all.distanceCorrelation.n));
    distanceValues.reserve(static_cast<size_t>(all.distanceCorrelation.n));
    VisitPairs(pairs, m, 0, m - 1, [&](int64_t i, int, int) {
        if (fibres[i] > 0) {
            connectedFc.push_back(fc[i]);
            connectedFibres.push_back(fibres[i]);
        }
        if (UsableDistance(distances[i])) {
            distanceFc.push_back(fc[i]);
            distanceValues.push_back(distances[i]);
        }
    });
    out.fcFibreCorrelation =
        static_cast<float>(PearsonCorrelation(AverageRanks(connectedFc), AverageRanks(connectedFibres)));
    out.fcDistanceCorrelation =
        static_cast<float>(PearsonCorrelation(AverageRanks(distanceFc), AverageRanks(distanceValues)));
    return true;
}

}  // namespace ostrel
