#pragma once
// All-pairs shortest paths and betweenness centrality of dense graphs: the same algorithms, tie
// rules and sums as shortest_paths.h and betweenness.h, so the results are identical bit for bit,
// arranged for graphs in which a large share of the pairs are edges (the voxel networks of an area
// keep half of theirs). Each source's Dijkstra search runs over the whole rows of an n x n matrix
// in one branch-free pass per settled node that relaxes every neighbour, where the sparse form
// walks edge lists and scans for the nearest node in a second pass; the passes vectorise. The
// betweenness form finds each node's predecessors on shortest paths again from the distances
// (every settled v with d(v) + w(v, t) == d(t), the sum formed as the search formed it) instead of
// keeping lists of them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel {

// The matrix the dense searches read: row i holds the edge lengths of i -> j as floats, +infinity
// where graph_lengths.h sees no edge (and on the diagonal), padded with +infinity to a stride that
// is a multiple of 4.
struct DenseMatrix {
    int n = 0;
    int stride = 0;
    std::vector<float> lengths;
    const float* Row(int i) const { return lengths.data() + static_cast<size_t>(i) * stride; }
};
DenseMatrix DenseEdgeLengths(const float* lengths, int n);

// As AllPairsShortestPaths (shortest_paths.h), from the dense matrix.
void DenseAllPairsShortestPaths(const DenseMatrix& dense, float* lengths, int32_t* predecessors);

// As BetweennessCentrality (betweenness.h), from the dense matrix.
void DenseBetweennessCentrality(const DenseMatrix& dense, float* centrality);

// True when a graph of n nodes and `edges` directed edges is better searched in the dense form: the
// sparse one relaxes only the edges and finds the nearest node through minima of 64-node blocks,
// which keeps pace with the dense passes up to about two fifths of the pairs joined (4x quicker at
// a tenth, 2109 nodes; level at half, 1764; dense 2x quicker at half, 468).
inline bool PreferDenseSearch(int n, size_t edges) {
    return n >= 64 && static_cast<double>(edges) >= 0.4 * static_cast<double>(n) * n;
}

// The same for betweenness centrality, whose sparse form keeps predecessor lists: the dense one is
// 2x slower at a tenth of the pairs (2109 nodes), a little quicker at a quarter (1764), 3x at half (468).
inline bool PreferDenseBetweenness(int n, size_t edges) {
    return n >= 64 && static_cast<double>(edges) >= 0.2 * static_cast<double>(n) * n;
}

}  // namespace ostrel
