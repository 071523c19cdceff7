// Facade forwarders of the adjacency thresholding methods.
#include "QZ_fMRIProcessing.h"
#include "frame/facade_forward.h"
#include "tavelon/KVQ_fMRIProcessing.h"

// The pointer handed back is the engine's pAdjMatrix buffer, which all three methods here renew,
// so a caller must copy the matrix to keep it past the next call.
float* KVQ_fMRIProcessing::OutputfMRIAdjMatrix(float* weights, MATRIXINFO* info) {
    return Forward(this, static_cast<float*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.OutputfMRIAdjMatrix(weights, info); });
}

float* KVQ_fMRIProcessing::OutputfMRIandDTIAdjMatrix(float* weights, int* fibreCounts, MATRIXINFO* info) {
    return Forward(this, static_cast<float*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.OutputfMRIandDTIAdjMatrix(weights, fibreCounts, info); });
}

// A null out is accepted: the matrix is still computed but not handed over.
int KVQ_fMRIProcessing::ObtainfMRIAdjMatrix(nifti_image* image, BAMASKPAR* table, float sparsity, float** out) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.ObtainfMRIAdjMatrix(image, table, sparsity, out); });
}
