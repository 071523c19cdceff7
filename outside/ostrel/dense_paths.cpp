#include "dense_paths.h"

#include "graph_lengths.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <limits>

namespace ostrel {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The nearest unsettled node: the first index holding the smallest key (settled nodes hold
// +infinity), or -1 when every key is +infinity.
int NearestNode(const double* key, int n, double& best) {
    double m0 = kInf, m1 = kInf, m2 = kInf, m3 = kInf;
    int u = 0;
    for (; u + 4 <= n; u += 4) {
        m0 = key[u] < m0 ? key[u] : m0;
        m1 = key[u + 1] < m1 ? key[u + 1] : m1;
        m2 = key[u + 2] < m2 ? key[u + 2] : m2;
        m3 = key[u + 3] < m3 ? key[u + 3] : m3;
    }
    for (; u < n; ++u) m0 = key[u] < m0 ? key[u] : m0;
    best = std::min(std::min(m0, m1), std::min(m2, m3));
    if (best == kInf) return -1;
    for (u = 0; u < n; ++u)
        if (key[u] == best) return u;
    return -1;
}

// One source's search state, reused for every source a thread takes.
struct DenseSearch {
    explicit DenseSearch(int n) : key(n), blocked(n), pred(n), sigma(n), order() { order.reserve(n); }
    std::vector<double> key;      // tentative distance of an unsettled node, +infinity once settled
    std::vector<double> blocked;  // 0 while a node is unsettled, +infinity once settled
    std::vector<double> pred;     // predecessor on the recorded path (as a double, so the pass vectorises)
    std::vector<double> sigma;    // number of shortest paths
    std::vector<int> order;       // nodes in the order they were settled
};

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define OSTREL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OSTREL_VECTOR_CLONES
#endif

// Relaxes every unsettled node through v, settled at distance `best`.
OSTREL_VECTOR_CLONES
void Relax(const float* row, int n, double best, double v, double* key, const double* blocked, double* pred) {
    for (int u = 0; u < n; ++u) {
        const double candidate = (best + static_cast<double>(row[u])) + blocked[u];
        const double old = key[u];
        const bool shorter = candidate < old;
        key[u] = shorter ? candidate : old;
        pred[u] = shorter ? v : pred[u];
    }
}

// The same, also counting shortest paths: a shorter candidate gives a node v's paths, an equal one
// adds them.
OSTREL_VECTOR_CLONES
void RelaxCounting(const float* row, int n, double best, double v, double sigmaV, double* key,
                   const double* blocked, double* pred, double* sigma) {
    for (int u = 0; u < n; ++u) {
        const double candidate = (best + static_cast<double>(row[u])) + blocked[u];
        const double old = key[u];
        const bool shorter = candidate < old;
        const bool tied = candidate == old && candidate < kInf;
        key[u] = shorter ? candidate : old;
        pred[u] = shorter ? v : pred[u];
        sigma[u] = shorter ? sigmaV : (tied ? sigma[u] + sigmaV : sigma[u]);
    }
}

// Dijkstra from s over the dense matrix: fills dist (kInf where unreached), the settle order, and
// (countPaths) sigma; pred holds the recorded predecessors (-1 where none).
template <bool countPaths>
void Search(const float* dense, int n, int s, DenseSearch& w, double* dist) {
    std::fill(w.key.begin(), w.key.end(), kInf);
    std::fill(w.blocked.begin(), w.blocked.end(), 0.0);
    std::fill(w.pred.begin(), w.pred.end(), -1.0);
    if (countPaths) std::fill(w.sigma.begin(), w.sigma.end(), 0.0);
    std::fill(dist, dist + n, kInf);
    w.order.clear();
    w.key[s] = 0.0;
    if (countPaths) w.sigma[s] = 1.0;
    double best = 0.0;
    int v = s;
    while (v >= 0) {
        dist[v] = best;
        w.key[v] = kInf;
        w.blocked[v] = kInf;
        w.order.push_back(v);
        const float* row = dense + static_cast<size_t>(v) * n;
        if (countPaths)
            RelaxCounting(row, n, best, static_cast<double>(v), w.sigma[v], w.key.data(), w.blocked.data(),
                          w.pred.data(), w.sigma.data());
        else
            Relax(row, n, best, static_cast<double>(v), w.key.data(), w.blocked.data(), w.pred.data());
        v = NearestNode(w.key.data(), n, best);
    }
}

// The dependency accumulation of Brandes' algorithm, every predecessor found again from the
// distances; adds into sum.
OSTREL_VECTOR_CLONES
void AddDependencies(const float* column, int n, double distT, double share, double positionT, const double* dist,
                     const double* position, const double* sigma, double* delta) {
    for (int v = 0; v < n; ++v) {
        const bool before = position[v] < positionT;
        const bool onPath = dist[v] + static_cast<double>(column[v]) == distT;
        delta[v] += before && onPath ? sigma[v] * share : 0.0;
    }
}

}  // namespace

std::vector<float> DenseEdgeLengths(const float* lengths, int n) {
    std::vector<float> dense(static_cast<size_t>(n) * n, std::numeric_limits<float>::infinity());
    for (int i = 0; i < n; ++i) {
        const float* row = lengths + static_cast<size_t>(i) * n;
        float* out = dense.data() + static_cast<size_t>(i) * n;
        for (int j = 0; j < n; ++j)
            if (j != i && IsEdgeLength(row[j])) out[j] = row[j];
    }
    return dense;
}

void DenseAllPairsShortestPaths(const std::vector<float>& dense, int n, float* lengths, int32_t* predecessors) {
    ParallelFor(n, [&](int64_t begin, int64_t end) {
        DenseSearch w(n);
        std::vector<double> dist(n);
        for (int64_t s = begin; s < end; ++s) {
            Search<false>(dense.data(), n, static_cast<int>(s), w, dist.data());
            const size_t row = static_cast<size_t>(s) * n;
            for (int t = 0; t < n; ++t) {
                lengths[row + t] = dist[t] == kInf ? kNoEdge : static_cast<float>(dist[t]);
                predecessors[row + t] = static_cast<int32_t>(w.pred[t]);
            }
        }
    }, 4);
}

void DenseBetweennessCentrality(const std::vector<float>& dense, int n, float* centrality) {
    // Columns as rows, so each node's possible predecessors are read in one pass.
    std::vector<float> transposed(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) transposed[static_cast<size_t>(j) * n + i] = dense[static_cast<size_t>(i) * n + j];

    // The same blocks of sources as the sparse form, each with its own sum, added in block order.
    constexpr int kSourcesPerBlock = 16;
    const int blocks = (n + kSourcesPerBlock - 1) / kSourcesPerBlock;
    std::vector<std::vector<double>> blockSums(blocks, std::vector<double>(n, 0.0));
    ParallelFor(blocks, [&](int64_t begin, int64_t end) {
        DenseSearch w(n);
        std::vector<double> dist(n), position(n), delta(n);
        for (int64_t b = begin; b < end; ++b) {
            const int last = std::min(n, static_cast<int>(b + 1) * kSourcesPerBlock);
            std::vector<double>& sum = blockSums[b];
            for (int s = static_cast<int>(b) * kSourcesPerBlock; s < last; ++s) {
                Search<true>(dense.data(), n, s, w, dist.data());
                std::fill(position.begin(), position.end(), static_cast<double>(n));
                for (size_t k = 0; k < w.order.size(); ++k) position[w.order[k]] = static_cast<double>(k);
                std::fill(delta.begin(), delta.end(), 0.0);
                for (auto it = w.order.rbegin(); it != w.order.rend(); ++it) {
                    const int t = *it;
                    const double share = (1.0 + delta[t]) / w.sigma[t];
                    AddDependencies(transposed.data() + static_cast<size_t>(t) * n, n, dist[t], share, position[t],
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
