// The graph members of KVQ_DTIProcessing: structural adjacency, shortest paths, centrality.
#include "ostrel/KVQ_DTIProcessing.h"

#include "graph/betweenness.h"
#include "graph/dense_paths.h"
#include "graph/effective_paths.h"
#include "graph/graph_measures.h"
#include "graph/graph_lengths.h"
#include "graph/path_table.h"
#include "graph/shortest_paths.h"
#include "graph/structural_adjacency.h"

#include <cmath>
#include <exception>
#include <string>

// Only shows the text as an error; each caller still has to clear its own outputs and return 0 or
// null.
void KVQ_DTIProcessing::Refuse(const std::string& text) const {
    ShowMessageThrough(messages_, text, MessageSeverity::Error);
}

// The matrix lives in adjacency_, so the caller must not free it, and the next call here or to
// ObtainAdjMatrix overwrites it. A null adjacency pointer is allowed: the matrix is then made but
// not handed back.
int KVQ_DTIProcessing::ObtainLocalBAAdjMatrix(const int* counts, int rows, int cols, float sparsity,
                                              float** adjacency) {
    std::string problem;
    // The first failing test supplies the text, so the order matters: a 0 x 5 matrix is reported
    // as having no rows, not as being not square.
    if (counts == nullptr) problem = "no fibre-count matrix was given";
    else if (rows < 1 || cols < 1)
        problem = "the fibre-count matrix has no rows or no columns";
    else if (rows != cols)
        problem = "the fibre-count matrix is " + std::to_string(rows) + " x " + std::to_string(cols) + ", not square";
    else if (std::isnan(sparsity)) problem = "the sparsity is not a number";
    if (!problem.empty()) {
        if (adjacency) *adjacency = nullptr;
        Refuse("No structural network was made: " + problem + ".");
        return 0;
    }
    try {
        // The widening to size_t comes before the multiplication, because an int product would
        // overflow for a large voxel network: 50000 x 50000 is 2500000000.
        adjacency_.resize(static_cast<size_t>(rows) * rows);
        ostrel::StructuralAdjacency(counts, rows, sparsity, adjacency_.data());
    } catch (...) {
        // Not enough memory for the matrix (or a loop body failed): no result, one message.
        if (adjacency) *adjacency = nullptr;
        Refuse(FailureMessageText(std::current_exception(), "make the structural network"));
        return 0;
    }
    if (adjacency) *adjacency = adjacency_.data();
    return 1;
}

int KVQ_DTIProcessing::ObtainAdjMatrix(const int* counts, int rows, int cols, float sparsity, float** adjacency) {
    // A whole-brain network and one area's voxel network are made by one rule; only the size differs.
    return ObtainLocalBAAdjMatrix(counts, rows, cols, sparsity, adjacency);
}

// Hands out pathTable_ and pathLengths_ themselves, not copies. Both are reused by the next call
// here or to ShortestPath, which may move or overwrite what an earlier caller still points to.
// Either output pointer may be null.
int KVQ_DTIProcessing::ObtainShortestPathInfo(const float* adjacency, int n, int** paths, float** pathLengths) {
    if (adjacency == nullptr || n < 1) {
        if (paths) *paths = nullptr;
        if (pathLengths) *pathLengths = nullptr;
        Refuse(adjacency == nullptr ? "No shortest paths were found: no distance matrix was given."
                                    : "No shortest paths were found: the distance matrix has " + std::to_string(n) +
                                          " nodes.");
        return 0;
    }
    try {
        ostrel::EdgeRows rows;
        ostrel::ReadEdgeRows(adjacency, n, rows);
        // The input may be one of this object's own buffers; it has been read in full above, and the
        // edge lengths are copied into the table before the lengths buffer is rewritten.
        pathTable_.resize(ostrel::PathTableSize(n));
        ostrel::StoreEdgeLengths(adjacency, n, pathTable_.data());
        pathLengths_.resize(static_cast<size_t>(n) * n);
        // Both searches give the same table; the dense one is quicker where many pairs are edges.
        if (ostrel::PreferDenseSearch(n, rows.target.size())) {
            // The lengths are read back from the table rather than from the input, because the
            // input may be the lengths buffer, which has just been resized and is about to be
            // written.
            std::vector<float> stored;
            ostrel::LoadEdgeLengths(pathTable_.data(), n, stored);
            ostrel::DenseAllPairsShortestPaths(ostrel::DenseEdgeLengths(stored.data(), n), pathLengths_.data(),
                                               pathTable_.data());
        } else
            ostrel::AllPairsShortestPaths(rows, pathLengths_.data(), pathTable_.data());
    } catch (...) {
        // The members may already be resized or partly rewritten here, so the outputs are cleared
        // and pointers from an earlier call can no longer be relied on.
        if (paths) *paths = nullptr;
        if (pathLengths) *pathLengths = nullptr;
        Refuse(FailureMessageText(std::current_exception(), "find the shortest paths"));
        return 0;
    }
    if (paths) *paths = pathTable_.data();
    if (pathLengths) *pathLengths = pathLengths_.data();
    return 1;
}

// The lengths are still computed into pathLengths_ and only not handed back, so this call also
// overwrites the lengths of an earlier ObtainShortestPathInfo.
int KVQ_DTIProcessing::ShortestPath(const float* matrix, int n, int** paths) {
    return ObtainShortestPathInfo(matrix, n, paths, nullptr);
}

// Regions are numbered from 0 in the arguments but from 1 in the messages. A return of 1 means the
// search ran, not that a path exists: with no nodes found, count is 0 and the path pointer is
// null, so callers must test count too. The nodes stay in directPath_ until the next successful
// search.
int KVQ_DTIProcessing::DirectShortestPathBTPoints(int from, int to, int n, const float* table, int** path,
                                                  int& count, float& length) {
    // Set before any check, so that every refusal below leaves the same empty result.
    count = 0;
    length = ostrel::kNoEdge;
    if (path) *path = nullptr;
    std::string problem;
    // For example, from 0 and to 84 in a table of 84 regions is refused, with a text naming
    // regions 1 and 85 as not both among 1 .. 84.
    if (table == nullptr) problem = "no effective-connectivity table was given";
    else if (n < 1)
        problem = "the table has " + std::to_string(n) + " regions";
    else if (from < 0 || from >= n || to < 0 || to >= n)
        problem = "the regions " + std::to_string(from + 1) + " and " + std::to_string(to + 1) +
                  " are not both among regions 1 .. " + std::to_string(n);
    if (!problem.empty()) {
        Refuse("No shortest path was found: " + problem + ".");
        return 0;
    }
    try {
        const ostrel::DirectedPath found = ostrel::ShortestEffectivePath(table, n, from, to);
        directPath_ = found.nodes;
        count = static_cast<int>(directPath_.size());
        length = found.length;
    } catch (...) {
        count = 0;
        length = ostrel::kNoEdge;
        Refuse(FailureMessageText(std::current_exception(), "find the shortest path"));
        return 0;
    }
    // data() of an empty vector need not be null, so the empty case is given as null explicitly.
    if (path) *path = count > 0 ? directPath_.data() : nullptr;
    return 1;
}

// The n values stay in degree_, owned by this object and overwritten by the next call.
float* KVQ_DTIProcessing::NodalDegree(const float* adjacency, int n) {
    if (adjacency == nullptr || n < 1) {
        Refuse(adjacency == nullptr ? "No nodal degree was computed: no distance matrix was given."
                                    : "No nodal degree was computed: the distance matrix has " + std::to_string(n) +
                                          " nodes.");
        return nullptr;
    }
    try {
        degree_.resize(static_cast<size_t>(n));
        ostrel::NodalDegree(adjacency, n, degree_.data());
    } catch (...) {
        Refuse(FailureMessageText(std::current_exception(), "compute the nodal degree"));
        return nullptr;
    }
    return degree_.data();
}

// Needs the path table, not the distance matrix: the edge lengths are taken out of the table,
// where ObtainShortestPathInfo stored them. The table's size cannot be checked here, so n must be
// the node count it was made with.
float* KVQ_DTIProcessing::Centrality(const int* paths, int n) {
    if (paths == nullptr || n < 1) {
        Refuse(paths == nullptr ? "No centrality was computed: no path table was given."
                                : "No centrality was computed: the path table has " + std::to_string(n) + " nodes.");
        return nullptr;
    }
    try {
        std::vector<float> lengths;
        ostrel::LoadEdgeLengths(paths, n, lengths);
        ostrel::EdgeRows rows;
        ostrel::ReadEdgeRows(lengths.data(), n, rows);
        centrality_.resize(static_cast<size_t>(n));
        // This choice has its own test, separate from PreferDenseSearch, so a network may be
        // searched one way for its paths and the other way for its centrality.
        if (ostrel::PreferDenseBetweenness(n, rows.target.size()))
            ostrel::DenseBetweennessCentrality(ostrel::DenseEdgeLengths(lengths.data(), n), centrality_.data());
        else
            ostrel::BetweennessCentrality(rows, centrality_.data());
    } catch (...) {
        Refuse(FailureMessageText(std::current_exception(), "compute the centrality"));
        return nullptr;
    }
    return centrality_.data();
}
