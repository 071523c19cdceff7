#pragma once
// Node betweenness centrality of a weighted graph by Brandes' algorithm (U. Brandes, "A faster
// algorithm for betweenness centrality", J. Math. Sociol. 25(2), 2001): for every node v, the sum
// over ordered pairs s != v != t of the fraction of shortest s-t paths that pass through v, every
// tied shortest path counted. The sum is divided by (n - 1)(n - 2), so a value is the fraction of
// pairs whose shortest paths run through the node (the normalised betweenness of Freeman, "A set
// of measures of centrality based on betweenness", Sociometry 40, 1977). For a symmetric matrix
// this is networkx's betweenness_centrality(G, weight=..., normalized=True) of the undirected graph.

#include "graph/graph_lengths.h"

namespace ostrel {

// centrality receives n values. Results do not depend on the number of threads.
void BetweennessCentrality(const EdgeRows& rows, float* centrality);

}  // namespace ostrel
