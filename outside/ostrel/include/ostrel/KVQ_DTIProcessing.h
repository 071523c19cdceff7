#pragma once
// Ostrel, the DTI library: structural networks from fibre counts and the graph measures on them.
// Every array a method returns belongs to the object, stays valid until the next call of a method
// of the same kind and is never freed by the caller; each call reuses the object's buffer, so
// repeated calls do not grow memory.
//
// One object serves one thread at a time. It is a lockable: a caller that makes a sequence of calls
// and reads their results (adjacency, then paths, then centrality) holds the lock for the whole
// sequence, e.g. std::scoped_lock hold(dti).
//
// A refused call (missing or invalid input) says why in one message through the handler its owner
// installs (the owning library passes the text on to its own message seam); without one the text
// goes to stderr.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class KVQ_DTIProcessing {
public:
    KVQ_DTIProcessing() = default;
    KVQ_DTIProcessing(const KVQ_DTIProcessing&) = delete;
    KVQ_DTIProcessing& operator=(const KVQ_DTIProcessing&) = delete;

    // Where the messages of refused calls go.
    using MessageHandler = std::function<void(const std::string& text)>;
    void SetMessageHandler(MessageHandler handler) { messages_ = std::move(handler); }

    // The structural adjacency of an n x n fibre-count matrix (rows == cols == n) at a sparsity
    // (structural_adjacency.h): *adjacency = n x n lengths, 10000 where no edge. Returns 1; returns
    // 0, sets *adjacency to null and says why when the sizes are not a square, the counts are
    // missing or the sparsity is not a number.
    int ObtainLocalBAAdjMatrix(const int* counts, int rows, int cols, float sparsity, float** adjacency);

    // All-pairs shortest paths of an n x n distance matrix (10000 = no edge): *paths = the path
    // table of path_table.h (2 n^2 ints), *pathLengths = n x n lengths (0 on the diagonal, 10000
    // where no path joins the pair). Returns 1; 0 with null results and a message for n < 1 or no matrix.
    int ObtainShortestPathInfo(const float* adjacency, int n, int** paths, float** pathLengths);

    // Node betweenness centrality (betweenness.h) of the graph a path table was made from:
    // n values, normalised to the fraction of node pairs. The caller may reorder the values in
    // place. Null, with a message, for n < 1 or no table.
    float* Centrality(const int* paths, int n);

    void lock() { useLock_.lock(); }
    void unlock() { useLock_.unlock(); }
    bool try_lock() { return useLock_.try_lock(); }

private:
    void Refuse(const std::string& text) const;

    MessageHandler messages_;
    std::mutex useLock_;
    std::vector<float> adjacency_;
    std::vector<int32_t> pathTable_;
    std::vector<float> pathLengths_;
    std::vector<float> centrality_;
};
