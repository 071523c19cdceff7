// Facade forwarders of the robustness curves.
#include "QZ_fMRIProcessing.h"
#include "frame/facade_forward.h"
#include "tavelon/KVQ_fMRIProcessing.h"

// Row 0 of the n x n result holds the curve; both methods store it in the same pAdjMatrix, so copy
// one curve before asking for the other.
float* KVQ_fMRIProcessing::RobustnessfNetwork(float* weights, int* fibreCounts, MATRIXINFO* info) {
    return Forward(this, static_cast<float*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.RobustnessfNetwork(weights, fibreCounts, info); });
}

// Entry v is the edge count after v + 1 removals over the count before the first: 30 of 40 gives
// 0.75.
float* KVQ_fMRIProcessing::RobustnessEdge(float* weights, int* fibreCounts, MATRIXINFO* info) {
    return Forward(this, static_cast<float*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.RobustnessEdge(weights, fibreCounts, info); });
}
