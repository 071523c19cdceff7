/*
 * Finds shortest paths over edge rows in which node v owns the edges begin[v] up to begin[v + 1],
 * one source at a time. Each source fills a row of n lengths and n predecessors, with kNoEdge and
 * -1 for nodes it cannot reach. For all pairs the sources are shared out in ranges, and each range
 * reuses its own buffers and writes only the rows of its own sources. RecordedPath walks the full
 * n by n predecessor table backwards from the target.
 */
#include "shortest_paths.h"

#include "path_table.h"
#include "source_heap.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <limits>

namespace ostrel {

namespace {

// Dijkstra from one source with a binary heap of (distance, node) entries; an entry made stale by a
// shorter distance is skipped when it comes up. Ties pop the lowest node first, so the recorded
// predecessors are those of settling equal distances in node order.
void SingleSource(const EdgeRows& rows, int source, std::vector<double>& dist, std::vector<char>& settled,
                  SourceHeap& heap, float* lengthRow, int32_t* predRow) {
    const int n = rows.n;
    const double inf = std::numeric_limits<double>::infinity();
    std::fill(dist.begin(), dist.end(), inf);
    std::fill(settled.begin(), settled.end(), 0);
    std::fill(predRow, predRow + n, -1);
    dist[source] = 0.0;
    heap.Clear();
    heap.Push(0.0, source);
    while (!heap.Empty()) {
        const auto [best, v] = heap.Pop();
        if (settled[v] || best != dist[v]) continue;
        settled[v] = 1;
        for (int e = rows.begin[v]; e < rows.begin[v + 1]; ++e) {
            const int w = rows.target[e];
            const double candidate = best + rows.length[e];
            // A settled node is never reopened, so the result is shortest only if no edge length
            // is negative.
            if (!settled[w] && candidate < dist[w]) {
                dist[w] = candidate;
                predRow[w] = v;
                heap.Push(candidate, w);
            }
        }
    }
    for (int t = 0; t < n; ++t) lengthRow[t] = dist[t] == inf ? kNoEdge : static_cast<float>(dist[t]);
}

}  // namespace

void AllPairsShortestPaths(const EdgeRows& rows, float* lengths, int32_t* predecessors) {
    const int n = rows.n;
    ParallelFor(n, [&](int64_t begin, int64_t end) {
        // Allocated once per range of sources; SingleSource resets them for each source.
        std::vector<double> dist(n);
        std::vector<char> settled(n);
        SourceHeap heap;
        for (int64_t s = begin; s < end; ++s) {
            const size_t row = static_cast<size_t>(s) * n;
            SingleSource(rows, static_cast<int>(s), dist, settled, heap, lengths + row, predecessors + row);
        }
    }, 4);
}

void ShortestPathsFrom(const EdgeRows& rows, int source, float* lengths, int32_t* predecessors) {
    std::vector<double> dist(rows.n);
    std::vector<char> settled(rows.n);
    SourceHeap heap;
    SingleSource(rows, source, dist, settled, heap, lengths, predecessors);
}

std::vector<int> RecordedPath(const int32_t* table, int n, int s, int t) {
    std::vector<int> path;
    if (s < 0 || t < 0 || s >= n || t >= n) return path;
    if (s == t) return {s};
    int v = t;
    while (v != s) {
        path.push_back(v);
        v = table[static_cast<size_t>(s) * n + v];
        // A predecessor of -1 means t is not reachable from s. The size check ends the walk on a
        // table whose entries run in a circle. Both give an empty path.
        if (v < 0 || static_cast<int>(path.size()) > n) return {};
    }
    path.push_back(s);
    std::reverse(path.begin(), path.end());
    return path;
}

}  // namespace ostrel
