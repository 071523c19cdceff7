// The facade's region-table methods.
#include "QZ_fMRIProcessing.h"
#include "frame/facade_forward.h"
#include "tavelon/KVQ_fMRIProcessing.h"

// The cast gives Forward a null of the method's own return type, where a bare nullptr would be a
// std::nullptr_t. The lambda captures the parameters by reference, so it must run before this
// method returns; the other methods here rely on the same rule.
BAMASKPAR* KVQ_fMRIProcessing::ObtainBAInfo(nifti_image* labels) {
    return Forward(this, static_cast<BAMASKPAR*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.ObtainBAInfo(labels); });
}

BAMASKPAR* KVQ_fMRIProcessing::ObtainBAInfoNew(nifti_image* labels) {
    return Forward(this, static_cast<BAMASKPAR*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.ObtainBAInfoNew(labels); });
}

BAMASKPAR* KVQ_fMRIProcessing::ObtainMaskInfo(nifti_image* labels, int n) {
    return Forward(this, static_cast<BAMASKPAR*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.ObtainMaskInfo(labels, n); });
}

BAMASKPAR* KVQ_fMRIProcessing::ObtainAALInfo(nifti_image* labels, int n) {
    return Forward(this, static_cast<BAMASKPAR*>(nullptr), [&](QZ_fMRIProcessing& q) { return q.ObtainAALInfo(labels, n); });
}

BAMASKPAR* KVQ_fMRIProcessing::ObtainLocalBAInfo(nifti_image* labels, int label) {
    return Forward(this, static_cast<BAMASKPAR*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.ObtainLocalBAInfo(labels, label); });
}

// The result is a plain int, so the literal 0 already has the right type and needs no cast.
int KVQ_fMRIProcessing::obtainLocalBAMinPixels(nifti_image* labels, int n, int label) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.obtainLocalBAMinPixels(labels, n, label); });
}

// The float** is passed on unchanged, so the implementation works on the caller's own pointer
// variable.
int KVQ_fMRIProcessing::ObtainVolofBA(nifti_image* labels, nifti_image* probabilities, int n, float** counts) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.ObtainVolofBA(labels, probabilities, n, counts); });
}
