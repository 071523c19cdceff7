/*
 * Turns a connectivity table into compressed edge rows and answers single start-to-end queries on
 * them. Each query rebuilds the rows, searches from the start node, then follows predecessors back
 * from the end.
 */
#include "graph/effective_paths.h"

#include "graph/path_table.h"
#include "graph/shortest_paths.h"

#include <cmath>
#include <cstdint>

namespace ostrel {

void ReadEffectiveEdges(const float* table, int n, EdgeRows& rows) {
    const size_t stride = static_cast<size_t>(n) + 2;
    rows.n = n;
    rows.begin.assign(static_cast<size_t>(n) + 1, 0);
    rows.target.clear();
    rows.length.clear();
    for (int i = 0; i < n; ++i) {
        const float* row = table + static_cast<size_t>(i) * stride;
        for (int j = 0; j < n; ++j) {
            const float w = row[j];
            // Zero has to be dropped before the division below; w = -0.5 is kept and gives length
            // 0.002.
            if (j == i || w == 0.0f || !std::isfinite(w)) continue;
            rows.target.push_back(j);
            // Rounded to float32 as the processing library stores its functional lengths.
            rows.length.push_back(static_cast<float>(0.001 / std::fabs(static_cast<double>(w))));
        }
        rows.begin[i + 1] = static_cast<int>(rows.target.size());
    }
}

DirectedPath ShortestEffectivePath(const float* table, int n, int from, int to) {
    EdgeRows rows;
    ReadEffectiveEdges(table, n, rows);
    std::vector<float> lengths(n);
    std::vector<int32_t> predecessors(n);
    ShortestPathsFrom(rows, from, lengths.data(), predecessors.data());
    DirectedPath path;
    if (from == to) {
        path.nodes = {from};
        path.length = 0.0f;
        return path;
    }
    // With from == to already answered, a negative predecessor means the end was not reached, so
    // the path stays empty at kNoEdge.
    if (predecessors[to] < 0) return path;
    // The walk runs from end to start, so each node goes in at the front.
    for (int v = to; v != from; v = predecessors[v]) path.nodes.insert(path.nodes.begin(), v);
    path.nodes.insert(path.nodes.begin(), from);
    path.length = lengths[to];
    return path;
}

}  // namespace ostrel
