#include "graph_measures.h"

#include "graph_lengths.h"

#include <velmoran_common/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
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

// Global efficiency of the subgraph on `nodes` with the matrix's edge lengths: all-pairs shortest
// path lengths by Floyd and Warshall (R. W. Floyd, "Algorithm 97: Shortest path", CACM 5(6), 1962)
// on the dense k x k matrix of the subgraph. Neighbour subgraphs are small and often dense, where
// the branch-free inner loop beats a heap- or scan-based Dijkstra.
double SubgraphEfficiency(const float* lengths, int n, const std::vector<int>& nodes) {
    const int k = static_cast<int>(nodes.size());
    if (k < 2) return 0.0;
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> d(static_cast<size_t>(k) * k, inf);
    for (int a = 0; a < k; ++a) {
        const float* row = lengths + static_cast<size_t>(nodes[a]) * n;
        double* out = d.data() + At(a, 0, k);
        for (int b = 0; b < k; ++b) {
            const float v = row[nodes[b]];
            if (a != b && IsEdgeLength(v)) out[b] = v;
        }
        out[a] = 0.0;
    }
    for (int m = 0; m < k; ++m) {
        const double* through = d.data() + At(m, 0, k);
        for (int i = 0; i < k; ++i) {
            double* row = d.data() + At(i, 0, k);
            const double toM = row[m];
            if (toM == inf) continue;
            for (int j = 0; j < k; ++j) row[j] = std::min(row[j], toM + through[j]);
        }
    }
    double sum = 0.0;
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) {
            const double v = d[At(i, j, k)];
            if (i != j && v < inf) sum += 1.0 / v;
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
    // Up to a cube of the neighbour count per node: always worth the pool for more than a few nodes.
    ForEachNode(
        n, [&](int i) { out[i] = static_cast<float>(SubgraphEfficiency(lengths, n, Neighbours(lengths, n, i))); },
        1e6);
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
    // Hop distances by breadth-first search from every node.
    std::vector<double> hopSums(n);
    std::vector<long long> pairCounts(n);
    ForEachNode(n, [&](int s) {
        std::vector<int> hops(n, -1);
        std::vector<int> queue{s};
        hops[s] = 0;
        for (size_t head = 0; head < queue.size(); ++head) {
            const int u = queue[head];
            for (int v = 0; v < n; ++v) {
                if (hops[v] < 0 && v != u && IsEdgeLength(lengths[At(u, v, n)])) {
                    hops[v] = hops[u] + 1;
                    queue.push_back(v);
                    hopSums[s] += hops[v];
                    ++pairCounts[s];
                }
            }
        }
    });
    double hopSum = 0.0;
    long long pairs = 0;
    for (int s = 0; s < n; ++s) {
        hopSum += hopSums[s];
        pairs += pairCounts[s];
    }
    const double pathLength = pairs > 0 ? hopSum / static_cast<double>(pairs) : 0.0;
    if (pathLength <= 0.0) return 0.0;
    const double randomClustering = k / n;
    const double randomPathLength = std::log(static_cast<double>(n)) / std::log(k);
    return (MeanClustering(lengths, n) / randomClustering) / (pathLength / randomPathLength);
}

}  // namespace ostrel
