// The facade's statistics methods.
#include "KVQ_fMRIProcessing.h"
#include "QZ_fMRIProcessing.h"
#include "frame/facade_forward.h"

// A method with no result goes through ForwardVoid, which is handed no fallback value; the
// caller's own pointer travels on, not a copy of the array.
void KVQ_fMRIProcessing::QuickSort(float* values, int lo, int hi) {
    ForwardVoid(this, [&](QZ_fMRIProcessing& q) { q.QuickSort(values, lo, hi); });
}

float* KVQ_fMRIProcessing::OutputDegreeMatrix(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    // The lambda's reference captures name this call's parameters, so it must run before the
    // method returns and must not be stored. The null is typed because a bare nullptr would have
    // type std::nullptr_t, not the method's return type.
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputDegreeMatrix(stack, n, type, settings); });
}

float* KVQ_fMRIProcessing::InputDegreeMatrix(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputDegreeMatrix(stack, n, type, settings); });
}

float* KVQ_fMRIProcessing::OutputCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    // n and type are both int, so swapping them would still compile; keep the order of the
    // processing method's signature.
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputCPbOneSTtest(stack, n, type, settings); });
}

float* KVQ_fMRIProcessing::InputCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputCPbOneSTtest(stack, n, type, settings); });
}

// Yields one strength per region for each subject of groups one, two and four, subject after
// subject. Group sizes 10, 12, 5 and 8 with n = 90 make 30 x 90 = 2700 floats, with subject 1,
// region 4 at index 94.
float* KVQ_fMRIProcessing::OutputCPbPConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputCPbPConn(stack, n, type, settings); });
}

// Laid out like the output strengths but built in the processing object's pInCPbConn, so it does
// not overwrite a result of OutputCPbPConn.
float* KVQ_fMRIProcessing::InputCPbPConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputCPbPConn(stack, n, type, settings); });
}

float* KVQ_fMRIProcessing::OutputBACPbOneSTtest(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputBACPbOneSTtest(region, stack, n, type, settings); });
}

float* KVQ_fMRIProcessing::InputBACPbOneSTtest(int region, PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputBACPbOneSTtest(region, stack, n, type, settings); });
}

// No CORRECTPAR is taken, so neither a correction method nor an alpha can be passed on from here.
float* KVQ_fMRIProcessing::OutputPbPConnMatrix(PBCONNPR* matrix, int n, int type) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputPbPConnMatrix(matrix, n, type); });
}

float* KVQ_fMRIProcessing::InputPbPConnMatrix(PBCONNPR* matrix, int n, int type) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputPbPConnMatrix(matrix, n, type); });
}

float* KVQ_fMRIProcessing::OutputCPbPConnMatrix(PBCONNPR* matrix, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputCPbPConnMatrix(matrix, n, type, settings); });
}

float* KVQ_fMRIProcessing::InputCPbPConnMatrix(PBCONNPR* matrix, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputCPbPConnMatrix(matrix, n, type, settings); });
}

float* KVQ_fMRIProcessing::DirectCPbPConnMatrix(PBCONNPR* matrix, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<float*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.DirectCPbPConnMatrix(matrix, n, type, settings); });
}

// The elements are short, so the fallback is typed short* as well, and callers must not read the
// array as float like those of the neighbouring methods.
short* KVQ_fMRIProcessing::OutputCPbPNodaldegree(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<short*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.OutputCPbPNodaldegree(stack, n, type, settings); });
}

short* KVQ_fMRIProcessing::InputCPbPNodaldegree(PBCONNPR* stack, int n, int type, CORRECTPAR* settings) {
    return Forward(this, static_cast<short*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.InputCPbPNodaldegree(stack, n, type, settings); });
}

// region counts from 0 but the numbers in list count from 1: region 0 with list number 1 reads row
// 0, column 0 of each subject's matrix. A region outside 0..n-1 still gives an array of the usual
// size, with no weight copied into it.
float* KVQ_fMRIProcessing::OutputCPbPBAConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int region,
                                            std::u16string list) {
    return Forward(this, static_cast<float*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.OutputCPbPBAConn(stack, n, type, settings, region, list); });
}

float* KVQ_fMRIProcessing::InputCPbPBAConn(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int region,
                                            std::u16string list) {
    return Forward(this, static_cast<float*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.InputCPbPBAConn(stack, n, type, settings, region, list); });
}

// stride stays the caller's own variable all the way through the lambda, so a value assigned to it
// by the processing method reaches the caller. A capture by value would cut that link.
float* KVQ_fMRIProcessing::NodalDegOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride) {
    return Forward(this, static_cast<float*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.NodalDegOneSTtest(stack, n, type, settings, stride); });
}

// Read stride in a later statement than the call; within one expression the order of evaluation
// may yield its old value.
float* KVQ_fMRIProcessing::GrpOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride) {
    return Forward(this, static_cast<float*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.GrpOneSTtest(stack, n, type, settings, stride); });
}

float* KVQ_fMRIProcessing::IODegCPbOneSTtest(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride) {
    return Forward(this, static_cast<float*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.IODegCPbOneSTtest(stack, n, type, settings, stride); });
}

float* KVQ_fMRIProcessing::IODegOneSTtestNew(PBCONNPR* stack, int n, int type, CORRECTPAR* settings, int& stride) {
    return Forward(this, static_cast<float*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.IODegOneSTtestNew(stack, n, type, settings, stride); });
}
