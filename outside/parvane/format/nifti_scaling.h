#pragma once
// The real value of a stored voxel is stored * slope + intercept. NIfTI-1 gives a slope of 0 the
// meaning "no scaling" (and the intercept is then ignored); a NaN or infinite slope is read the same
// way, as nibabel and nifticlib's readers do.

#include "velmoran_common/nifti_image.h"

#include <cmath>

inline bool NiftiIsScaled(const nifti_image* image) {
    return image != nullptr && std::isfinite(image->scl_slope) && image->scl_slope != 0.0f;
}

// The slope to apply: scl_slope, or 1 when the image is unscaled.
inline float NiftiScaleSlope(const nifti_image* image) {
    return NiftiIsScaled(image) ? image->scl_slope : 1.0f;
}

// The intercept to apply: scl_inter (0 when not finite), or 0 when the image is unscaled.
inline float NiftiScaleIntercept(const nifti_image* image) {
    return NiftiIsScaled(image) && std::isfinite(image->scl_inter) ? image->scl_inter : 0.0f;
}
