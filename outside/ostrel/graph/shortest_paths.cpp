#include "graph/shortest_paths.h"

#include "graph/path_table.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace ostrel {

namespace {

constexpr int kBlock = 64;  // nodes per block of the frontier's minima

// One source's search state, reused for every source a thread takes. The frontier is a key per
// node (tentative distance, +infinity when unreached, NaN once settled, so no comparison passes)
// with the least key of every block of 64 nodes: the nearest node is found in the first block
// holding the least minimum and, inside it, at the first node holding it, which is the lowest
// node among equal distances, as a heap ordered by (distance, node) gives it. A settle reads the
// n / 64 minima and two blocks instead of popping a heap of stale entries.
struct Frontier {
    explicit Frontier(int n) : blocks((n + kBlock - 1) / kBlock), key(static_cast<size_t>(blocks) * kBlock), least(blocks) {}
    int blocks;
    std::vector<double> key;
    std::vector<double> least;

    double LeastOf(int b) const {
        double m = std::numeric_limits<double>::infinity();
        const double* k = key.data() + static_cast<size_t>(b) * kBlock;
        for (int i = 0; i < kBlock; ++i) m = k[i] < m ? k[i] : m;
        return m;
    }
};

// Dijkstra from one source. Ties settle the lowest node first, so the recorded predecessors are
// those of settling equal distances in node order; a predecessor changes only on a shorter length.
void SingleSource(const EdgeRows& rows, int source, Frontier& f, float* lengthRow, int32_t* predRow) {
    const int n = rows.n;
    const double inf = std::numeric_limits<double>::infinity();
    const double settled = std::numeric_limits<double>::quiet_NaN();
    std::fill(f.key.begin(), f.key.begin() + n, inf);
    std::fill(f.key.begin() + n, f.key.end(), settled);  // padding: never picked
    std::fill(f.least.begin(), f.least.end(), inf);
    std::fill(predRow, predRow + n, -1);
    std::fill(lengthRow, lengthRow + n, kNoEdge);
    f.key[source] = 0.0;
    f.least[source / kBlock] = 0.0;
    for (;;) {
        int block = -1;
        double best = inf;
        for (int b = 0; b < f.blocks; ++b) {
            if (f.least[b] < best) {
                best = f.least[b];
                block = b;
            }
        }
        if (block < 0) break;  // the rest is unreachable
        double* keys = f.key.data() + static_cast<size_t>(block) * kBlock;
        int v = 0;
        while (keys[v] != best) ++v;
        v += block * kBlock;
        lengthRow[v] = static_cast<float>(best);
        f.key[v] = settled;
        f.least[block] = f.LeastOf(block);
        for (int e = rows.begin[v]; e < rows.begin[v + 1]; ++e) {
            const int w = rows.target[e];
            const double candidate = best + rows.length[e];
            if (candidate < f.key[w]) {
                f.key[w] = candidate;
                predRow[w] = v;
                double& least = f.least[w / kBlock];
                if (candidate < least) least = candidate;
            }
        }
    }
}

}  // namespace

void AllPairsShortestPaths(const EdgeRows& rows, float* lengths, int32_t* predecessors) {
    const int n = rows.n;
    ParallelFor(n, [&](int64_t begin, int64_t end) {
        Frontier frontier(n);
        for (int64_t s = begin; s < end; ++s) {
            const size_t row = static_cast<size_t>(s) * n;
            SingleSource(rows, static_cast<int>(s), frontier, lengths + row, predecessors + row);
        }
    }, 4);
}

void ShortestPathsFrom(const EdgeRows& rows, int source, float* lengths, int32_t* predecessors) {
    Frontier frontier(rows.n);
    SingleSource(rows, source, frontier, lengths, predecessors);
}

std::vector<int> RecordedPath(const int32_t* table, int n, int s, int t) {
    std::vector<int> path;
    if (s < 0 || t < 0 || s >= n || t >= n) return path;
    if (s == t) return {s};
    int v = t;
    while (v != s) {
        path.push_back(v);
        v = table[static_cast<size_t>(s) * n + v];
        if (v < 0 || static_cast<int>(path.size()) > n) return {};
    }
    path.push_back(s);
    std::reverse(path.begin(), path.end());
    return path;
}

}  // namespace ostrel
