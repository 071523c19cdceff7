#pragma once
// The path table that the shortest-path routines hand out and `Centrality` reads. It is one block
// of 2 * n * n 32-bit ints, so that whoever holds it can compute every path measure from it alone:
//
//   ints [0, n*n):        predecessors. Element s * n + t is the node just before t on a shortest
//                         path from s to t, or -1 when t == s or no path joins them (the
//                         predecessor matrix of all-pairs Dijkstra, as scipy.sparse.csgraph returns
//                         it). A path is read backwards from t to s.
//   ints [n*n, 2*n*n):    the edge lengths the paths were computed on, element i * n + j the length
//                         of the edge i -> j exactly as the distance matrix gave it, stored as the
//                         bit pattern of the 32-bit float. Centrality needs every tied shortest
//                         path, not only the one the predecessors record, and so needs the edges.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ostrel {

inline size_t PathTableSize(int n) { return 2 * static_cast<size_t>(n) * static_cast<size_t>(n); }

inline void StoreEdgeLengths(const float* lengths, int n, int32_t* table) {
    std::memcpy(table + static_cast<size_t>(n) * n, lengths, sizeof(float) * static_cast<size_t>(n) * n);
}

inline void LoadEdgeLengths(const int32_t* table, int n, std::vector<float>& lengths) {
    lengths.resize(static_cast<size_t>(n) * n);
    std::memcpy(lengths.data(), table + static_cast<size_t>(n) * n, sizeof(float) * lengths.size());
}

// The nodes of the recorded shortest path from s to t, s first; empty when none joins them.
std::vector<int> RecordedPath(const int32_t* table, int n, int s, int t);

}  // namespace ostrel
