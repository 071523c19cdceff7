// The facade's regression, normalisation, masking, conversion and series methods: each forwards to
// the implementation method of the same name.
#include "QZ_fMRIProcessing.h"
#include "frame/facade_forward.h"
#include "tavelon/KVQ_fMRIProcessing.h"

namespace {
// A null with the type nifti_image*, which the image-returning methods below give to Forward; the
// int methods give 0. The methods cover covariate regression, normalisation, masking, type
// conversion and series output, and each wraps one QZ_fMRIProcessing call in a lambda that
// captures its arguments by reference. No method checks or changes an argument. Many neighbouring
// parameters share a type, so the compiler would not notice two swapped images or indices: keep
// the order identical in the signature and the inner call.
nifti_image* const kNoImage = nullptr;
}

// The series comes last, after the three masks, unlike the methods below that begin with the
// volume. No motion or coefficient argument is involved.
nifti_image* KVQ_fMRIProcessing::RegressOutCovariate(nifti_image* mask1, nifti_image* mask2, nifti_image* mask3,
                                                     nifti_image* series) {
    return Forward(this, kNoImage, [&](QZ_fMRIProcessing& q) { return q.RegressOutCovariate(mask1, mask2, mask3, series); });
}

// par is a pointer to a pointer, so the implementation can hand back a REGRESSPAR*, the type
// RegressOutCov takes as its last argument.
int KVQ_fMRIProcessing::ObtainRegressCoef(nifti_image* volume, nifti_image* mask, nifti_image* wmMap,
                                          nifti_image* csfMap, int t, int nt, MOTIONPAR* motion, REGRESSPAR** par) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) {
        return q.ObtainRegressCoef(volume, mask, wmMap, csfMap, t, nt, motion, par);
    });
}

// Takes a single index t and no nt, and receives par as a plain pointer where ObtainRegressCoef
// has a pointer to one.
nifti_image* KVQ_fMRIProcessing::RegressOutCov(nifti_image* volume, nifti_image* mask, nifti_image* wmMap,
                                               nifti_image* csfMap, int t, MOTIONPAR* motion, REGRESSPAR* par) {
    return Forward(this, kNoImage, [&](QZ_fMRIProcessing& q) {
        return q.RegressOutCov(volume, mask, wmMap, csfMap, t, motion, par);
    });
}

// Same argument order as ObtainRegressCoef, with info put in front.
int KVQ_fMRIProcessing::ObtainRegressCoefNew(REGINFO* info, nifti_image* volume, nifti_image* mask,
                                             nifti_image* wmMap, nifti_image* csfMap, int t, int nt,
                                             MOTIONPAR* motion, REGRESSPAR** par) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) {
        return q.ObtainRegressCoefNew(info, volume, mask, wmMap, csfMap, t, nt, motion, par);
    });
}

// Matches RegressOutCov in the same way: info first, then the same seven arguments.
nifti_image* KVQ_fMRIProcessing::RegressOutCovNew(REGINFO* info, nifti_image* volume, nifti_image* mask,
                                                  nifti_image* wmMap, nifti_image* csfMap, int t, MOTIONPAR* motion,
                                                  REGRESSPAR* par) {
    return Forward(this, kNoImage, [&](QZ_fMRIProcessing& q) {
        return q.RegressOutCovNew(info, volume, mask, wmMap, csfMap, t, motion, par);
    });
}

// One map, gmMap, stands where ObtainRegressCoef takes wmMap and csfMap, so every later argument
// sits one place earlier.
int KVQ_fMRIProcessing::ObtainGrayRegressCoef(nifti_image* volume, nifti_image* mask, nifti_image* gmMap, int t,
                                              int nt, MOTIONPAR* motion, REGRESSPAR** par) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) {
        return q.ObtainGrayRegressCoef(volume, mask, gmMap, t, nt, motion, par);
    });
}

// Uses the argument layout of ObtainGrayRegressCoef without nt, and takes par as a plain pointer.
nifti_image* KVQ_fMRIProcessing::RegressOutMotionPar(nifti_image* volume, nifti_image* mask, nifti_image* gmMap,
                                                     int t, MOTIONPAR* motion, REGRESSPAR* par) {
    return Forward(this, kNoImage, [&](QZ_fMRIProcessing& q) {
        return q.RegressOutMotionPar(volume, mask, gmMap, t, motion, par);
    });
}

int KVQ_fMRIProcessing::RegressUninitialize() {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) { return q.RegressUninitialize(); });
}

// Its parameter types match those of ObtainRegressCoef one for one, so calling the wrong one of
// the two inside the lambda would still compile.
int KVQ_fMRIProcessing::CorrelationMatrix(nifti_image* volume, nifti_image* mask, nifti_image* map1,
                                          nifti_image* map2, int t, int nt, MOTIONPAR* motion, REGRESSPAR** par) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) {
        return q.CorrelationMatrix(volume, mask, map1, map2, t, nt, motion, par);
    });
}

// Shares its parameter types with RegressOutCov, so here too only the name in the lambda selects
// the method.
nifti_image* KVQ_fMRIProcessing::PCARegressOutCov(nifti_image* volume, nifti_image* mask, nifti_image* map1,
                                                  nifti_image* map2, int t, MOTIONPAR* motion, REGRESSPAR* par) {
    return Forward(this, kNoImage, [&](QZ_fMRIProcessing& q) {
        return q.PCARegressOutCov(volume, mask, map1, map2, t, motion, par);
    });
}

// matPath is captured by reference and not copied here; the caller's string has to last for the
// length of the call.
nifti_image* KVQ_fMRIProcessing::NImNormalizedSegMat(nifti_image* source, nifti_image* templ,
                                                     const std::string& matPath) {
    return Forward(this, kNoImage, [&](QZ_fMRIProcessing& q) { return q.NImNormalizedSegMat(source, templ, matPath); });
}

// Has the same signature types as NImNormalizedSegMat; the second image is the reference here and
// templ there.
nifti_image* KVQ_fMRIProcessing::NImNormToIndiv(nifti_image* source, nifti_image* reference,
                                                const std::string& matPath) {
    return Forward(this, kNoImage, [&](QZ_fMRIProcessing& q) { return q.NImNormToIndiv(source, reference, matPath); });
}

nifti_image* KVQ_fMRIProcessing::MaskNIm(nifti_image* image, nifti_image* mask) {
    return Forward(this, kNoImage, [&](QZ_fMRIProcessing& q) { return q.MaskNIm(image, mask); });
}

nifti_image* KVQ_fMRIProcessing::FLOAT32TOINT16(nifti_image* image) {
    return Forward(this, kNoImage, [&](QZ_fMRIProcessing& q) { return q.FLOAT32TOINT16(image); });
}

// The four outputs are pointers to pointers that the implementation can set: the first to short
// values, the other three to float values.
int KVQ_fMRIProcessing::OutputTimeSeries(nifti_image* volume, nifti_image* mask, nifti_image* map1, nifti_image* map2,
                                         int t, int nt, short** voxelSeries, float** meanSeries,
                                         float** weightedSeries, float** valueSeries) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) {
        return q.OutputTimeSeries(volume, mask, map1, map2, t, nt, voxelSeries, meanSeries, weightedSeries, valueSeries);
    });
}

// Despite its name, voxelSeries is still short** here, and all parameter types equal those of
// OutputTimeSeries.
int KVQ_fMRIProcessing::OutputfloatTimeSeries(nifti_image* volume, nifti_image* mask, nifti_image* map1,
                                              nifti_image* map2, int t, int nt, short** voxelSeries,
                                              float** meanSeries, float** weightedSeries, float** valueSeries) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) {
        return q.OutputfloatTimeSeries(volume, mask, map1, map2, t, nt, voxelSeries, meanSeries, weightedSeries,
                                       valueSeries);
    });
}

// All four outputs are float** here, including voxelSeries, so a short* variable from the two
// methods above cannot be reused for it.
int KVQ_fMRIProcessing::OutputAverageTimeSeries(nifti_image* volume, nifti_image* mask, nifti_image* map1,
                                                nifti_image* map2, int t, int nt, float** voxelSeries,
                                                float** meanSeries, float** map1Series, float** map2Series) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) {
        return q.OutputAverageTimeSeries(volume, mask, map1, map2, t, nt, voxelSeries, meanSeries, map1Series,
                                         map2Series);
    });
}

// The outputs are void**, so the signature does not tell the element type, and the compiler cannot
// check the type a caller casts them to. mode, the coordinates and index are passed on without a
// range check.
int KVQ_fMRIProcessing::OutputSeries(nifti_image* image, nifti_image* mask, unsigned char mode, float x, float y,
                                     float z, int index, int length, void** voxelSeries, void** meanSeries) {
    return Forward(this, 0, [&](QZ_fMRIProcessing& q) {
        return q.OutputSeries(image, mask, mode, x, y, z, index, length, voxelSeries, meanSeries);
    });
}
