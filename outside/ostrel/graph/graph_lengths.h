#pragma once
// How the graph routines read an n x n distance (edge-length) matrix. Element i * n + j is the
// length of the edge from node i to node j. The value 10000 (and anything larger) marks a pair
// without an edge; so do 0, negative values and non-numbers off the diagonal. The diagonal is
// never an edge. A missing edge is never summed into a path length.

#include <cmath>
#include <vector>

namespace ostrel {

constexpr float kNoEdge = 10000.0f;

inline bool IsEdgeLength(float w) { return std::isfinite(w) && w > 0.0f && w < kNoEdge; }

// The edges of a distance matrix as compressed rows: the out-edges of node v are
// target[begin[v] .. begin[v + 1]) with their lengths (in double, as the sums are formed).
struct EdgeRows {
    int n = 0;
    std::vector<int> begin;
    std::vector<int> target;
    std::vector<double> length;
};

void ReadEdgeRows(const float* lengths, int n, EdgeRows& rows);

}  // namespace ostrel
