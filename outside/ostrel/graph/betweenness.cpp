#include "graph/betweenness.h"

#include "graph/source_heap.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <limits>

namespace ostrel {

namespace {

// Per-thread work space of one source's search, reused for every source of a block.
struct SourceScratch {
    explicit SourceScratch(int n)
        : dist(n), sigma(n), delta(n), settled(n), order(), predBegin(n), predCount(n), preds() {
        order.reserve(n);
    }
    std::vector<double> dist;
    std::vector<double> sigma;  // number of shortest paths from the source (double: it can grow beyond any int)
    std::vector<double> delta;
    std::vector<char> settled;
    std::vector<int> order;  // nodes in the order they were settled (non-decreasing distance)
    std::vector<int> predBegin;
    std::vector<int> predCount;
    std::vector<int> preds;  // predecessor lists, each node's within its in-degree slot range
    SourceHeap heap;
};

// Dijkstra from s (a binary heap; ties settle the lowest node first) that also counts shortest
// paths and records every predecessor on one, then the dependency accumulation of Brandes'
// algorithm, added into sum.
void AccumulateSource(const EdgeRows& rows, const std::vector<int>& inBegin, int s, SourceScratch& w,
                      std::vector<double>& sum) {
    const double inf = std::numeric_limits<double>::infinity();
    std::fill(w.dist.begin(), w.dist.end(), inf);
    std::fill(w.sigma.begin(), w.sigma.end(), 0.0);
    std::fill(w.delta.begin(), w.delta.end(), 0.0);
    std::fill(w.settled.begin(), w.settled.end(), 0);
    std::fill(w.predCount.begin(), w.predCount.end(), 0);
    w.order.clear();
    w.dist[s] = 0.0;
    w.sigma[s] = 1.0;
    w.heap.Clear();
    w.heap.Push(0.0, s);
    while (!w.heap.Empty()) {
        const auto [best, v] = w.heap.Pop();
        if (w.settled[v] || best != w.dist[v]) continue;
        w.settled[v] = 1;
        w.order.push_back(v);
        for (int e = rows.begin[v]; e < rows.begin[v + 1]; ++e) {
            const int t = rows.target[e];
            if (w.settled[t]) continue;
            const double candidate = best + rows.length[e];
            if (candidate < w.dist[t]) {
                w.dist[t] = candidate;
                w.heap.Push(candidate, t);
                w.sigma[t] = w.sigma[v];
                w.preds[inBegin[t]] = v;
                w.predCount[t] = 1;
            } else if (candidate == w.dist[t]) {
                w.sigma[t] += w.sigma[v];
                w.preds[inBegin[t] + w.predCount[t]++] = v;
            }
        }
    }
    for (auto it = w.order.rbegin(); it != w.order.rend(); ++it) {
        const int t = *it;
        const double share = (1.0 + w.delta[t]) / w.sigma[t];
        for (int k = 0; k < w.predCount[t]; ++k) {
            const int v = w.preds[inBegin[t] + k];
            w.delta[v] += w.sigma[v] * share;
        }
        if (t != s) sum[t] += w.delta[t];
    }
}

}  // namespace

void BetweennessCentrality(const EdgeRows& rows, float* centrality) {
    const int n = rows.n;
    // Predecessor slots: node t can have at most in-degree(t) predecessors.
    std::vector<int> inBegin(static_cast<size_t>(n) + 1, 0);
    for (int t : rows.target) ++inBegin[t + 1];
    for (int v = 0; v < n; ++v) inBegin[v + 1] += inBegin[v];

    // Sources go in fixed blocks, each with its own sum, added in block order afterwards: the
    // result is the same whatever the number of threads.
    constexpr int kSourcesPerBlock = 16;
    const int blocks = (n + kSourcesPerBlock - 1) / kSourcesPerBlock;
    std::vector<std::vector<double>> blockSums(blocks, std::vector<double>(n, 0.0));
    ParallelFor(blocks, [&](int64_t begin, int64_t end) {
        SourceScratch scratch(n);
        scratch.preds.resize(rows.target.size());
        for (int64_t b = begin; b < end; ++b) {
            const int last = std::min(n, static_cast<int>(b + 1) * kSourcesPerBlock);
            for (int s = static_cast<int>(b) * kSourcesPerBlock; s < last; ++s)
                AccumulateSource(rows, inBegin, s, scratch, blockSums[b]);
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
