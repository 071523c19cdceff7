// Facade forwarders of the voxel-pair Fisher-z members.
#include "QZ_fMRIProcessing.h"
#include "frame/facade_forward.h"
#include "tavelon/KVQ_fMRIProcessing.h"

// Passes the voxel-pair z and t calls to the implementation object through Forward, which runs a
// call only when the job gate admits it. A busy gate or an exception gives 0, the same value as a
// refused input. The results lie in the object's one pZScores buffer, which each of these methods
// renews, so an array from one call must not be relied on after the next.
int KVQ_fMRIProcessing::OutputPZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.OutputPZScores(image, table, out, n); });
}

int KVQ_fMRIProcessing::OutputNZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.OutputNZScores(image, table, out, n); });
}

int KVQ_fMRIProcessing::OutputZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.OutputZScores(image, table, out, n); });
}

int KVQ_fMRIProcessing::OutputTValue(nifti_image* image, BAMASKPAR* table, float** out, int& n) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.OutputTValue(image, table, out, n); });
}

// Here n is the caller's region count and size hands it back, with a negative n taken as 0; the
// series length comes from the image.
int KVQ_fMRIProcessing::OutputTValueNew(nifti_image* image, BAMASKPAR* table, int n, float** out, int& size) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.OutputTValueNew(image, table, n, out, size); });
}

int KVQ_fMRIProcessing::ObtainPandNZScores(nifti_image* image, BAMASKPAR* table, float** out, int& n) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.ObtainPandNZScores(image, table, out, n); });
}

int KVQ_fMRIProcessing::ObtainLocalBAZScores(nifti_image* image, BAMASKPAR* table, int slot, int sign, float** out,
                                             int& m) {
    return Forward(this, 0,
                   [&](QZ_fMRIProcessing& q) { return q.ObtainLocalBAZScores(image, table, slot, sign, out, m); });
}
