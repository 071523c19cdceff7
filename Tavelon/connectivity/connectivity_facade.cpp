// The facade forwarders of the connectivity methods.
#include "QZ_fMRIProcessing.h"
#include "frame/facade_forward.h"
#include "tavelon/KVQ_fMRIProcessing.h"

// Region-pair connectivity matrices and region power values.
int KVQ_fMRIProcessing::ObtainSynchCausalConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    // n is captured by reference, so the engine writes the region count straight into the caller's
    // variable: the table's count, or 0 when that is out of range or the table is null. Read n
    // only after the call, and use it as the row stride, record (i, j) being at i * n + j.
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.ObtainSynchCausalConn(image, table, result, n); });
}

// The results are in fSynchWeight and fSynchP, as for the synchronous coupling; FillCausalMatrix
// writes no fAsynch field.
int KVQ_fMRIProcessing::ObtainAsynCausalConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.ObtainAsynCausalConn(image, table, result, n); });
}

int KVQ_fMRIProcessing::ObtainProbabilityConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.ObtainProbabilityConn(image, table, result, n); });
}

int KVQ_fMRIProcessing::ObtainCorrelationPbConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.ObtainCorrelationPbConn(image, table, result, n); });
}

// n comes back as 84 whatever it held before. A link sits in the leading region's record: (i, j)
// when i leads, (j, i) when j does.
int KVQ_fMRIProcessing::ObtainSynchChangeCPbConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.ObtainSynchChangeCPbConn(image, table, result, n); });
}

// Here too weight and p are in the synchronous fields; the closing pass sets the asynchronous ones
// on the diagonal alone.
int KVQ_fMRIProcessing::ObtainAsynChangeCPbConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.ObtainAsynChangeCPbConn(image, table, result, n); });
}

int KVQ_fMRIProcessing::ObtainSynchEntropyConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.ObtainSynchEntropyConn(image, table, result, n); });
}

int KVQ_fMRIProcessing::ObtainAsynEntropyConn(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.ObtainAsynEntropyConn(image, table, result, n); });
}

int KVQ_fMRIProcessing::ObtainBAPowerSpecturm(nifti_image* image, BAMASKPAR* table, PBCONNPR** result, int& n) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.ObtainBAPowerSpecturm(image, table, result, n); });
}

// Unlike in the Obtain members, n comes by value and before result: the caller must already know
// the region count and gets no changed one back, since the lambda's reference reaches only this
// function's own copy.
int KVQ_fMRIProcessing::AALCorrelationPbConn(nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.AALCorrelationPbConn(image, table, n, result); });
}

int KVQ_fMRIProcessing::AALSynchEntropyConn(nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.AALSynchEntropyConn(image, table, n, result); });
}

int KVQ_fMRIProcessing::AALAsynEntropyConn(nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.AALAsynEntropyConn(image, table, n, result); });
}

// n and result stand in the same order as in the other AAL members; swapping them fails to
// compile.
int KVQ_fMRIProcessing::AALPowerSpecturm(nifti_image* image, BAMASKPAR* table, int n, PBCONNPR** result) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.AALPowerSpecturm(image, table, n, result); });
}
