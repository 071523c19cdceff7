#pragma once
// Directed shortest paths through an effective-connectivity table: the (n + 2)-stride float32 table
// the processing library makes from a task's activation (row i: region i + 1's links in columns
// 0 .. n - 1, its activation in column n, its number in column n + 1).
//
// An entry w of row i, column j (i, j < n, i != j) that is neither 0 nor a non-number is the edge
// i -> j, of length 0.001 / |w|, the length the processing library gives a functional connection
// (strong links are short; the sign, synchronous or asynchronous, plays no part). Lengths are
// summed in double precision by Dijkstra's algorithm (shortest_paths.h).

#include "graph/graph_lengths.h"

#include <vector>

namespace ostrel {

// The edges of the table's first n rows and columns, by the rule above.
void ReadEffectiveEdges(const float* table, int n, EdgeRows& rows);

struct DirectedPath {
    std::vector<int> nodes;   // 0-based regions from the start to the end; empty when no path joins them
    float length = kNoEdge;   // kNoEdge (10000) when no path joins them; 0 from a region to itself
};

// The shortest directed path from `from` to `to` (both in 0 .. n - 1) of the table's edges.
DirectedPath ShortestEffectivePath(const float* table, int n, int from, int to);

}  // namespace ostrel
