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
// A call that fails (missing or invalid input, not enough memory) returns its failed result (0 or
// null) and says why in one error message through the sink its owner installs, the same seam the
// processing and rendering libraries use; without a sink the text goes to standard error.

#include "velmoran_common/message_sink.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class KVQ_DTIProcessing {
public:
    KVQ_DTIProcessing() = default;
    KVQ_DTIProcessing(const KVQ_DTIProcessing&) = delete;
    KVQ_DTIProcessing& operator=(const KVQ_DTIProcessing&) = delete;

    // Where the messages of failed calls go; the sink outlives this object or is replaced first.
    void SetMessageSink(MessageSink* sink) { messages_ = sink; }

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

    MessageSink* messages_ = nullptr;
    std::mutex useLock_;
    std::vector<float> adjacency_;
    std::vector<int32_t> pathTable_;
    std::vector<float> pathLengths_;
    std::vector<float> centrality_;
};
