// The facade's preprocessing methods: each forwards to the implementation method of the same name.
#include "QZ_fMRIProcessing.h"
#include "frame/facade_forward.h"
#include "tavelon/KVQ_fMRIProcessing.h"

// Passes the volume extraction, filtering, detrending and matrix-file calls of the public class on
// to QZ_fMRIProcessing. Each method gives Forward the object, a value of its own return type and a
// lambda that makes the real call with unchanged arguments. The null is cast to nifti_image*
// because a bare nullptr carries no image type. The lambdas capture by reference, so they must run
// before the method returns.
nifti_image* KVQ_fMRIProcessing::Obtain4DNiftiImage(nifti_image* volume, int t) {
    return Forward(this, static_cast<nifti_image*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.Obtain4DNiftiImage(volume, t); });
}

nifti_image* KVQ_fMRIProcessing::Obtain4DNiftiImageNew(nifti_image* volume, int t, int nt) {
    return Forward(this, static_cast<nifti_image*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.Obtain4DNiftiImageNew(volume, t, nt); });
}

int KVQ_fMRIProcessing::FilterInitialize() {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.FilterInitialize(); });
}

int KVQ_fMRIProcessing::FilterUninitialize() {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.FilterUninitialize(); });
}

nifti_image* KVQ_fMRIProcessing::BandPassFilter(nifti_image* image, BANDPASSPAR* par) {
    return Forward(this, static_cast<nifti_image*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.BandPassFilter(image, par); });
}

nifti_image* KVQ_fMRIProcessing::Detrend(nifti_image* volume, int t, LINEARTRENDPAR* trend) {
    return Forward(this, static_cast<nifti_image*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.Detrend(volume, t, trend); });
}

nifti_image* KVQ_fMRIProcessing::Detrendfloat(nifti_image* volume, int t, LINEARTRENDPAR* trend) {
    return Forward(this, static_cast<nifti_image*>(nullptr),
                   [&](QZ_fMRIProcessing& q) { return q.Detrendfloat(volume, t, trend); });
}

// trendBuf and trendPar are pointers to pointers, passed on untouched so the implementation can
// set the caller's own variables.
int KVQ_fMRIProcessing::ObtainDetrendInfo(nifti_image* series, short** trendBuf, LINEARTRENDPAR** trendPar) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.ObtainDetrendInfo(series, trendBuf, trendPar); });
}

// Gives Forward -1, where the other int methods here give 0. matrix points to rows of four doubles
// in the caller's storage.
int KVQ_fMRIProcessing::ReadMatFile(const std::string& matPath, double (*const matrix)[4]) {
    return Forward(this, -1, [&](QZ_fMRIProcessing& q) { return q.ReadMatFile(matPath, matrix); });
}
