#pragma once
// Graph measures of a brain network given as an n x n distance (edge-length) matrix read by the
// rules of graph_lengths.h (10000 = no edge, never summed), together with its all-pairs shortest
// path lengths (as AllPairsShortestPaths returns them: 0 on the diagonal, 10000 where no path
// joins a pair). The adjacency builders hand out symmetric matrices; the measures read node i's
// neighbours from row i.
//
// Weighted measures use the edge lengths; degree, clustering and small-worldness use the binary
// graph (an edge wherever a length is). A pair without a path never enters a sum. Results do not
// depend on the number of threads.

namespace ostrel {

// Characteristic path length (D. J. Watts and S. H. Strogatz, "Collective dynamics of 'small-world'
// networks", Nature 393, 1998): the mean of the finite shortest-path lengths d_ij over ordered
// pairs i != j; 0 when no pair is joined.
double CharacteristicPathLength(const float* pathLengths, int n);

// Nodal path length: per node i, the mean of the finite d_ij, j != i; 0 when i reaches no node.
void NodalPathLength(const float* pathLengths, int n, float* out);

// Global efficiency (V. Latora and M. Marchiori, "Efficient behavior of small-world networks",
// Phys. Rev. Lett. 87, 198701, 2001): the mean of 1/d_ij over ordered pairs i != j, 1/d = 0 for an
// unjoined pair; 0 for fewer than two nodes.
double GlobalEfficiency(const float* pathLengths, int n);

// Nodal efficiency: per node i, the mean of 1/d_ij over the n - 1 other nodes (0 when n < 2).
void NodalEfficiency(const float* pathLengths, int n, float* out);

// Local efficiency (Latora and Marchiori 2001): per node i, the global efficiency of the subgraph
// spanned by i's neighbours (i itself removed), its paths taken inside that subgraph with the
// edge lengths of the matrix; 0 when i has fewer than two neighbours. The network value is the
// mean over the nodes.
void NodalLocalEfficiency(const float* lengths, int n, float* out);
double LocalEfficiency(const float* lengths, int n);

// Binary degree: the number of edges of each node; the network value is the mean degree.
void NodalDegree(const float* lengths, int n, float* out);
double MeanDegree(const float* lengths, int n);

// Binary clustering coefficient (Watts and Strogatz 1998): per node, the fraction of pairs of its
// neighbours that are joined to each other, 0 with fewer than two neighbours; the network value
// is the mean over all nodes.
void NodalClustering(const float* lengths, int n, float* out);
double MeanClustering(const float* lengths, int n);

// Small-worldness sigma (M. D. Humphries and K. Gurney, "Network 'small-world-ness': a quantitative
// method for determining canonical network equivalence", PLoS ONE 3, 2008):
// sigma = (C / C_r) / (L / L_r) on the binary graph, C its mean clustering, L its characteristic
// path length in hops, against the Erdos-Renyi expectations C_r = k/n and L_r = ln n / ln k for the
// mean degree k (P. Erdos and A. Renyi 1960; the path length estimate of Watts and Strogatz 1998).
// Closed forms rather than random graphs, so a run repeats exactly. 0 where k <= 1 or L = 0.
double SmallWorldness(const float* lengths, int n);

}  // namespace ostrel
