#include "graph/dense_paths.h"

#include "graph/graph_lengths.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <limits>

namespace ostrel {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSettled = std::numeric_limits<double>::quiet_NaN();

// Four lanes of doubles (one AVX2 register, two SSE2 ones); comparisons give lanes of all ones.
typedef double Lanes __attribute__((vector_size(32)));
typedef long long LaneMask __attribute__((vector_size(32)));
typedef float FloatLanes __attribute__((vector_size(16)));

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define OSTREL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OSTREL_VECTOR_CLONES
#endif

// The nearest unsettled node after a pass: lane minima and the first index each lane saw them at.
// Ties go to the smaller index, as a scan from node 0 would pick.
inline int FirstOfLaneMinima(const double* minima, const double* at, double& best) {
    best = kInf;
    double index = -1.0;
    for (int lane = 0; lane < 4; ++lane) {
        if (minima[lane] < best || (minima[lane] == best && minima[lane] < kInf && at[lane] < index)) {
            best = minima[lane];
            index = at[lane];
        }
    }
    return best < kInf ? static_cast<int>(index) : -1;
}

// Relaxes every unsettled node through v, settled at distance `best`, and finds the nearest
// unsettled node in the same pass (-1 when none is reachable; its distance in `best`). Settled
// nodes hold the key NaN, which no comparison passes, so they are neither updated nor picked. A
// count of shortest paths (sigma, when given) takes v's count on a shorter candidate and adds it
// on an equal one; the recorded predecessors (pred, when given) take v on a shorter one. n is a
// multiple of 4 (the arrays are padded with settled nodes).
OSTREL_VECTOR_CLONES
int RelaxAndFindNearest(const float* row, int n, double& best, double v, double sigmaV, double* key, double* pred,
                        double* sigma) {
    const Lanes from = {best, best, best, best}, through = {v, v, v, v}, paths = {sigmaV, sigmaV, sigmaV, sigmaV};
    const Lanes inf = {kInf, kInf, kInf, kInf}, step = {4.0, 4.0, 4.0, 4.0};
    Lanes minima = inf, at = {-1.0, -1.0, -1.0, -1.0}, index = {0.0, 1.0, 2.0, 3.0};
    for (int u = 0; u < n; u += 4) {
        FloatLanes lengths;
        __builtin_memcpy(&lengths, row + u, sizeof lengths);
        Lanes old;
        __builtin_memcpy(&old, key + u, sizeof old);
        // A settled node's key is NaN: no candidate is shorter than, equal to or nearer than it.
        const Lanes candidate = from + __builtin_convertvector(lengths, Lanes);
        const LaneMask shorter = candidate < old;
        const Lanes updated = shorter ? candidate : old;
        __builtin_memcpy(key + u, &updated, sizeof updated);
        if (pred != nullptr) {
            Lanes predecessor;
            __builtin_memcpy(&predecessor, pred + u, sizeof predecessor);
            predecessor = shorter ? through : predecessor;
            __builtin_memcpy(pred + u, &predecessor, sizeof predecessor);
        }
        if (sigma != nullptr) {
            Lanes count;
            __builtin_memcpy(&count, sigma + u, sizeof count);
            const LaneMask tied = (candidate == old) & (candidate < inf);
            count = shorter ? paths : (tied ? count + paths : count);
            __builtin_memcpy(sigma + u, &count, sizeof count);
        }
        const LaneMask nearer = updated < minima;
        minima = nearer ? updated : minima;
        at = nearer ? index : at;
        index += step;
    }
    double laneMinima[4], laneAt[4];
    __builtin_memcpy(laneMinima, &minima, sizeof laneMinima);
    __builtin_memcpy(laneAt, &at, sizeof laneAt);
    return FirstOfLaneMinima(laneMinima, laneAt, best);
}

// One source's search state, reused for every source a thread takes; `stride` entries each (the
// padding entries stand for settled nodes that no pass ever updates or picks).
struct DenseSearch {
    explicit DenseSearch(int stride) : key(stride), pred(stride), sigma(stride), order() {
        order.reserve(stride);
    }
    std::vector<double> key;      // tentative distance of an unsettled node (+infinity: none yet), NaN once settled
    std::vector<double> pred;     // predecessor on the recorded path (as a double, so the pass vectorises)
    std::vector<double> sigma;    // number of shortest paths
    std::vector<int> order;       // nodes in the order they were settled
};

// Dijkstra from s over the dense matrix: fills dist (kInf where unreached) and the settle order;
// without countPaths pred holds the recorded predecessors (-1 where none), with it sigma the counts.
void Search(const DenseMatrix& dense, int s, bool countPaths, DenseSearch& w, double* dist) {
    const int n = dense.n, stride = dense.stride;
    std::fill(w.key.begin(), w.key.begin() + n, kInf);
    std::fill(w.key.begin() + n, w.key.end(), kSettled);
    std::fill(w.pred.begin(), w.pred.end(), -1.0);
    if (countPaths) std::fill(w.sigma.begin(), w.sigma.end(), 0.0);
    std::fill(dist, dist + n, kInf);
    w.order.clear();
    if (countPaths) w.sigma[s] = 1.0;
    double best = 0.0;
    int v = s;
    while (v >= 0) {
        dist[v] = best;
        w.key[v] = kSettled;
        w.order.push_back(v);
        v = RelaxAndFindNearest(dense.Row(v), stride, best, static_cast<double>(v), countPaths ? w.sigma[v] : 0.0,
                                w.key.data(), countPaths ? nullptr : w.pred.data(),
                                countPaths ? w.sigma.data() : nullptr);
    }
}

// The dependency accumulation of Brandes' algorithm for one node t, every predecessor found again
// from the distances: adds into delta. n is a multiple of 4 (padding: position n, distance +inf).
OSTREL_VECTOR_CLONES
void AddDependencies(const float* column, int n, double distT, double share, double positionT, const double* dist,
                     const double* position, const double* sigma, double* delta) {
    const Lanes target = {distT, distT, distT, distT}, part = {share, share, share, share};
    const Lanes placeT = {positionT, positionT, positionT, positionT}, none = {0.0, 0.0, 0.0, 0.0};
    for (int v = 0; v < n; v += 4) {
        FloatLanes lengths;
        Lanes d, place, count, sum;
        __builtin_memcpy(&lengths, column + v, sizeof lengths);
        __builtin_memcpy(&d, dist + v, sizeof d);
        __builtin_memcpy(&place, position + v, sizeof place);
        __builtin_memcpy(&count, sigma + v, sizeof count);
        __builtin_memcpy(&sum, delta + v, sizeof sum);
        const LaneMask predecessor = (place < placeT) & (d + __builtin_convertvector(lengths, Lanes) == target);
        // Adding 0 leaves every other node's dependency exactly as it was.
        sum += predecessor ? count * part : none;
        __builtin_memcpy(delta + v, &sum, sizeof sum);
    }
}

}  // namespace

DenseMatrix DenseEdgeLengths(const float* lengths, int n) {
    DenseMatrix dense;
    dense.n = n;
    dense.stride = (n + 3) / 4 * 4;
    dense.lengths.assign(static_cast<size_t>(n) * dense.stride, std::numeric_limits<float>::infinity());
    for (int i = 0; i < n; ++i) {
        const float* row = lengths + static_cast<size_t>(i) * n;
        float* out = dense.lengths.data() + static_cast<size_t>(i) * dense.stride;
        for (int j = 0; j < n; ++j)
            if (j != i && IsEdgeLength(row[j])) out[j] = row[j];
    }
    return dense;
}

void DenseAllPairsShortestPaths(const DenseMatrix& dense, float* lengths, int32_t* predecessors) {
    const int n = dense.n;
    ParallelFor(n, [&](int64_t begin, int64_t end) {
        DenseSearch w(dense.stride);
        std::vector<double> dist(n);
        for (int64_t s = begin; s < end; ++s) {
            Search(dense, static_cast<int>(s), false, w, dist.data());
            const size_t row = static_cast<size_t>(s) * n;
            for (int t = 0; t < n; ++t) {
                lengths[row + t] = dist[t] == kInf ? kNoEdge : static_cast<float>(dist[t]);
                predecessors[row + t] = static_cast<int32_t>(w.pred[t]);
            }
        }
    }, 4);
}

void DenseBetweennessCentrality(const DenseMatrix& dense, float* centrality) {
    const int n = dense.n;
    // Columns as rows, so each node's possible predecessors are read in one pass. The networks of
    // the adjacency builders are symmetric: their rows are their columns, and the searches then
    // share one matrix in the caches.
    const int stride = dense.stride;
    bool symmetric = true;
    for (int i = 0; i < n && symmetric; ++i)
        for (int j = i + 1; j < n; ++j)
            if (!(dense.Row(i)[j] == dense.Row(j)[i])) {
                symmetric = false;
                break;
            }
    std::vector<float> transposed;
    if (!symmetric) {
        transposed.assign(static_cast<size_t>(n) * stride, std::numeric_limits<float>::infinity());
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) transposed[static_cast<size_t>(j) * stride + i] = dense.Row(i)[j];
    }
    const float* columns = symmetric ? dense.lengths.data() : transposed.data();

    // The same blocks of sources as the sparse form, each with its own sum, added in block order.
    constexpr int kSourcesPerBlock = 16;
    const int blocks = (n + kSourcesPerBlock - 1) / kSourcesPerBlock;
    std::vector<std::vector<double>> blockSums(blocks, std::vector<double>(n, 0.0));
    ParallelFor(blocks, [&](int64_t begin, int64_t end) {
        DenseSearch w(dense.stride);
        std::vector<double> dist(stride, kInf), position(stride, static_cast<double>(n)), delta(stride, 0.0);
        for (int64_t b = begin; b < end; ++b) {
            const int last = std::min(n, static_cast<int>(b + 1) * kSourcesPerBlock);
            std::vector<double>& sum = blockSums[b];
            for (int s = static_cast<int>(b) * kSourcesPerBlock; s < last; ++s) {
                Search(dense, s, true, w, dist.data());
                std::fill(position.begin(), position.begin() + n, static_cast<double>(n));
                for (size_t k = 0; k < w.order.size(); ++k) position[w.order[k]] = static_cast<double>(k);
                std::fill(delta.begin(), delta.begin() + n, 0.0);
                for (auto it = w.order.rbegin(); it != w.order.rend(); ++it) {
                    const int t = *it;
                    const double share = (1.0 + delta[t]) / w.sigma[t];
                    AddDependencies(columns + static_cast<size_t>(t) * stride, stride, dist[t], share, position[t],
                                    dist.data(), position.data(), w.sigma.data(), delta.data());
                    if (t != s) sum[t] += delta[t];
                }
            }
        }
    }, 1);

    const double scale = n > 2 ? 1.0 / (static_cast<double>(n - 1) * (n - 2)) : 1.0;
    for (int v = 0; v < n; ++v) {
        double total = 0.0;
        for (int b = 0; b < blocks; ++b) total += blockSums[b][v];
        centrality[v] = static_cast<float>(total * scale);
    }
}

}  // namespace ostrel
