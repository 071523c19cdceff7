#pragma once
// All-pairs shortest paths of a weighted graph: Dijkstra's algorithm from every source
// (E. W. Dijkstra, "A note on two problems in connexion with graphs", Numer. Math. 1, 1959), the
// sources run in parallel, each relaxing the edge lists and taking the nearest node from the minima
// of blocks of 64 nodes. Lengths are summed in double precision; edges are read as in
// graph_lengths.h, so 10000 (no edge) is never part of a length.

#include "graph/graph_lengths.h"

#include <cstdint>

namespace ostrel {

// Fills lengths (n x n: 0 on the diagonal, kNoEdge where no path joins the pair) and the
// predecessor part of a path table (n x n, see path_table.h).
void AllPairsShortestPaths(const EdgeRows& rows, float* lengths, int32_t* predecessors);

// The same search from one source: lengths (n: 0 at the source, kNoEdge where no path reaches) and
// predecessors (n: the node before each one on its recorded path, -1 at the source and where no
// path reaches), as row `source` of the all-pairs results.
void ShortestPathsFrom(const EdgeRows& rows, int source, float* lengths, int32_t* predecessors);

}  // namespace ostrel
