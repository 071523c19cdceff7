#include "graph/graph_measures.h"

#include "graph/graph_lengths.h"

#include <velmoran_common/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace ostrel {
namespace {

bool IsPathLength(float d) { return std::isfinite(d) && d > 0.0f && d < kNoEdge; }

size_t At(int i, int j, int n) { return static_cast<size_t>(i) * n + j; }

std::vector<int> Neighbours(const float* lengths, int n, int i) {
    std::vector<int> out;
    for (int j = 0; j < n; ++j) {
        if (j != i && IsEdgeLength(lengths[At(i, j, n)])) out.push_back(j);
    }
    return out;
}

// Runs body(i) for every node on all cores; `workPerNode` (about the operations of one body call)
// keeps small networks on the calling thread, where waking the pool would cost more than the work.
template <typename Body>
void ForEachNode(int n, const Body& body, double workPerNode) {
    const ChunkBody chunk = [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) body(static_cast<int>(i));
    };
    if (static_cast<double>(n) * workPerNode < 2e5)
        chunk(0, n);
    else
        ParallelFor(n, chunk);
}

// An O(n) pass over each node's row.
template <typename Body>
void ForEachNode(int n, const Body& body) {
    ForEachNode(n, body, static_cast<double>(n));
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define OSTREL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OSTREL_VECTOR_CLONES
#endif

// One pivot of Floyd and Warshall's algorithm (R. W. Floyd, "Algorithm 97: Shortest path", CACM
// 5(6), 1962) on a k x k matrix of path lengths: row[j] = min(row[j], d(i, m) + d(m, j)) for every
// row i. Pivot m's own row and column do not change in its step, so reading them in place is exact.
OSTREL_VECTOR_CLONES
void RelaxThroughPivot(double* d, int k, size_t stride, int m) {
    const double* through = d + static_cast<size_t>(m) * stride;
    for (int i = 0; i < k; ++i) {
        double* row = d + static_cast<size_t>(i) * stride;
        const double toM = row[m];
        if (toM == std::numeric_limits<double>::infinity()) continue;
        for (int j = 0; j < k; ++j) row[j] = std::min(row[j], toM + through[j]);
    }
}

// The same pivot on a symmetric matrix of which only the upper triangle (j > i) is kept: `through`
// holds d(m, j) for every j, gathered from row and column m, and only the pairs j > i are updated,
// half the work. Each d(i, j) is formed from the same two terms as the full step forms it, so the
// lengths are the same bit for bit.
OSTREL_VECTOR_CLONES
void RelaxUpperThroughPivot(double* d, int k, size_t stride, const double* through) {
    for (int i = 0; i + 1 < k; ++i) {
        const double toM = through[i];
        if (toM == std::numeric_limits<double>::infinity()) continue;
        double* row = d + static_cast<size_t>(i) * stride;
        for (int j = i + 1; j < k; ++j) row[j] = std::min(row[j], toM + through[j]);
    }
}

// Global efficiency of the subgraph on `nodes` with the matrix's edge lengths: all-pairs shortest
// path lengths by Floyd and Warshall on the dense k x k matrix of the subgraph. Neighbourhoods of
// brain networks are small and dense (about half their pairs joined): there the vectorised
// min-plus pass, k^3 / 2 lane operations for a symmetric subgraph, runs several times faster than
// a heap Dijkstra search from every node, which relaxes about k^3 / 2 edges one at a time.
double SubgraphEfficiency(const float* lengths, int n, const std::vector<int>& nodes, std::vector<double>& d,
                          std::vector<double>& through) {
    const int k = static_cast<int>(nodes.size());
    if (k < 2) return 0.0;
    const double inf = std::numeric_limits<double>::infinity();
    const size_t stride = static_cast<size_t>(k);
    d.assign(stride * k, inf);
    bool symmetric = true;
    for (int a = 0; a < k; ++a) {
        const float* row = lengths + static_cast<size_t>(nodes[a]) * n;
        double* out = d.data() + a * stride;
        for (int b = 0; b < k; ++b) {
            const float v = row[nodes[b]];
            if (a != b && IsEdgeLength(v)) out[b] = v;
        }
        out[a] = 0.0;
        for (int b = 0; b < a && symmetric; ++b) symmetric = d[b * stride + a] == out[b];
    }
    double sum = 0.0;
    if (symmetric) {
        through.resize(stride);
        for (int m = 0; m < k; ++m) {
            for (int j = 0; j < m; ++j) through[j] = d[j * stride + m];
            for (int j = m; j < k; ++j) through[j] = d[m * stride + j];
            RelaxUpperThroughPivot(d.data(), k, stride, through.data());
        }
        for (int i = 0; i < k; ++i) {
            for (int j = i + 1; j < k; ++j) {
                const double v = d[i * stride + j];
                if (v < inf) sum += 2.0 / v;
            }
        }
    } else {
        for (int m = 0; m < k; ++m) RelaxThroughPivot(d.data(), k, stride, m);
        for (int i = 0; i < k; ++i) {
            for (int j = 0; j < k; ++j) {
                const double v = d[i * stride + j];
                if (i != j && v < inf) sum += 1.0 / v;
            }
        }
    }
    return sum / (static_cast<double>(k) * (k - 1));
}

double Mean(const std::vector<float>& values) {
    if (values.empty()) return 0.0;
    double sum = 0.0;
    for (float v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

}  // namespace

void NodalPathLength(const float* pathLengths, int n, float* out) {
    ForEachNode(n, [&](int i) {
        double sum = 0.0;
        int count = 0;
        for (int j = 0; j < n; ++j) {
            const float d = pathLengths[At(i, j, n)];
            if (j != i && IsPathLength(d)) {
                sum += d;
                ++count;
            }
        }
        out[i] = count > 0 ? static_cast<float>(sum / count) : 0.0f;
    });
}

double CharacteristicPathLength(const float* pathLengths, int n) {
    std::vector<double> sums(n > 0 ? n : 0);
    std::vector<long long> counts(sums.size());
    ForEachNode(n, [&](int i) {
        for (int j = 0; j < n; ++j) {
            const float d = pathLengths[At(i, j, n)];
            if (j != i && IsPathLength(d)) {
                sums[i] += d;
                ++counts[i];
            }
        }
    });
    double sum = 0.0;
    long long count = 0;
    for (size_t i = 0; i < sums.size(); ++i) {
        sum += sums[i];
        count += counts[i];
    }
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

void NodalEfficiency(const float* pathLengths, int n, float* out) {
    ForEachNode(n, [&](int i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j) {
            const float d = pathLengths[At(i, j, n)];
            if (j != i && IsPathLength(d)) sum += 1.0 / d;
        }
        out[i] = n > 1 ? static_cast<float>(sum / (n - 1)) : 0.0f;
    });
}

double GlobalEfficiency(const float* pathLengths, int n) {
    if (n < 2) return 0.0;
    std::vector<double> sums(n);
    ForEachNode(n, [&](int i) {
        for (int j = 0; j < n; ++j) {
            const float d = pathLengths[At(i, j, n)];
            if (j != i && IsPathLength(d)) sums[i] += 1.0 / d;
        }
    });
    double sum = 0.0;
    for (double s : sums) sum += s;
    return sum / (static_cast<double>(n) * (n - 1));
}

void NodalLocalEfficiency(const float* lengths, int n, float* out) {
    // Up to a cube of the neighbour count per node: always worth the pool. Each chunk keeps its
    // path-length matrix from node to node.
    ParallelFor(n, [&](int64_t begin, int64_t end) {
        std::vector<double> d, through;
        for (int64_t i = begin; i < end; ++i) {
            const int node = static_cast<int>(i);
            out[i] = static_cast<float>(SubgraphEfficiency(lengths, n, Neighbours(lengths, n, node), d, through));
        }
    });
}

double LocalEfficiency(const float* lengths, int n) {
    std::vector<float> nodal(n > 0 ? n : 0);
    NodalLocalEfficiency(lengths, n, nodal.data());
    return Mean(nodal);
}

void NodalDegree(const float* lengths, int n, float* out) {
    ForEachNode(n, [&](int i) {
        // IsEdgeLength in a form that vectorises: w < kNoEdge already fails for NaN and +infinity.
        const float* row = lengths + At(i, 0, n);
        int count = 0;
        for (int j = 0; j < n; ++j) count += (row[j] > 0.0f) & (row[j] < kNoEdge);
        count -= (row[i] > 0.0f) & (row[i] < kNoEdge);  // the diagonal is never an edge
        out[i] = static_cast<float>(count);
    });
}

double MeanDegree(const float* lengths, int n) {
    std::vector<float> degree(n > 0 ? n : 0);
    NodalDegree(lengths, n, degree.data());
    return Mean(degree);
}

void NodalClustering(const float* lengths, int n, float* out) {
    ForEachNode(n, [&](int i) {
        const std::vector<int> nb = Neighbours(lengths, n, i);
        const size_t k = nb.size();
        if (k < 2) {
            out[i] = 0.0f;
            return;
        }
        long long joined = 0;
        for (size_t a = 0; a < k; ++a) {
            for (size_t b = a + 1; b < k; ++b) {
                if (IsEdgeLength(lengths[At(nb[a], nb[b], n)])) ++joined;
            }
        }
        out[i] = static_cast<float>(2.0 * joined / (static_cast<double>(k) * (k - 1)));
    });
}

double MeanClustering(const float* lengths, int n) {
    std::vector<float> c(n > 0 ? n : 0);
    NodalClustering(lengths, n, c.data());
    return Mean(c);
}

double SmallWorldness(const float* lengths, int n) {
    if (n < 2) return 0.0;
    const double k = MeanDegree(lengths, n);
    if (k <= 1.0) return 0.0;
    // Hop distances by breadth-first search from every node, 64 sources at a time: bit s of a
    // node's word says that source s has reached it, so one pass over the edges advances all 64
    // searches by one hop. The sums are whole numbers: the same whatever the number of threads.
    std::vector<std::vector<int>> neighbours(n);
    ForEachNode(n, [&](int u) { neighbours[u] = Neighbours(lengths, n, u); });
    constexpr int kSourcesPerBlock = 64;
    const int blocks = (n + kSourcesPerBlock - 1) / kSourcesPerBlock;
    std::vector<long long> blockHopSums(blocks), blockPairCounts(blocks);
    ParallelFor(blocks, [&](int64_t begin, int64_t end) {
        std::vector<uint64_t> reached(n), frontier(n), next(n);
        for (int64_t b = begin; b < end; ++b) {
            std::fill(reached.begin(), reached.end(), 0);
            std::fill(frontier.begin(), frontier.end(), 0);
            const int first = static_cast<int>(b) * kSourcesPerBlock;
            const int last = std::min(n, first + kSourcesPerBlock);
            for (int s = first; s < last; ++s) reached[s] = frontier[s] = uint64_t{1} << (s - first);
            long long hopSum = 0, pairCount = 0;
            for (long long hops = 1;; ++hops) {
                std::fill(next.begin(), next.end(), 0);
                for (int u = 0; u < n; ++u) {
                    const uint64_t from = frontier[u];
                    if (from == 0) continue;
                    for (int v : neighbours[u]) next[v] |= from;
                }
                long long found = 0;
                for (int v = 0; v < n; ++v) {
                    next[v] &= ~reached[v];
                    reached[v] |= next[v];
                    found += __builtin_popcountll(next[v]);
                }
                if (found == 0) break;
                hopSum += hops * found;
                pairCount += found;
                frontier.swap(next);
            }
            blockHopSums[b] = hopSum;
            blockPairCounts[b] = pairCount;
        }
    }, 1);
    double hopSum = 0.0;
    long long pairs = 0;
    for (int b = 0; b < blocks; ++b) {
        hopSum += static_cast<double>(blockHopSums[b]);
        pairs += blockPairCounts[b];
    }
    const double pathLength = pairs > 0 ? hopSum / static_cast<double>(pairs) : 0.0;
    if (pathLength <= 0.0) return 0.0;
    const double randomClustering = k / n;
    const double randomPathLength = std::log(static_cast<double>(n)) / std::log(k);
    return (MeanClustering(lengths, n) / randomClustering) / (pathLength / randomPathLength);
}

}  // namespace ostrel
