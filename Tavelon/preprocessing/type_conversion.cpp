// Conversion of a float32 image to scaled int16 in place: the slope is the int16 output's scaling of
// its own (OwnIntegerScaling: max |v| / 32767, intercept 0; slope 0, unscaled, for an image of zeros),
// each value becomes v * 32767 / max |v| truncated toward zero (so the stored value times the slope
// gives v back within one step), written into the first half of the same buffer. v is the voxel's
// value: a float32 image that carries a scaling of its own is converted from its values.
#include "QZ_fMRIProcessing.h"
#include "frame/saturating_cast.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>

nifti_image* QZ_fMRIProcessing::FLOAT32TOINT16(nifti_image* image) {
    if (image == nullptr || image->datatype != DT_FLOAT32_CODE || image->nbyper != 4 || image->data == nullptr ||
        image->nvox < 0) {
        // An int16 image read as float32 would be corrupted; it is left as it is.
        ShowMessage("Only a float32 image can be converted to int16; the image was not changed.");
        return nullptr;
    }
    const int64_t count = image->nvox;
    float* in = static_cast<float*>(image->data);
    const VoxelScaling scaling = ScalingOf(*image);
    if (!IsUnscaled(scaling))
        for (int64_t v = 0; v < count; ++v) in[v] = static_cast<float>(in[v] * scaling.slope + scaling.intercept);
    // NaN takes no part in the lowest and highest value (no comparison with it holds).
    float lo = INFINITY, hi = -INFINITY;
    for (int64_t v = 0; v < count; ++v) {
        lo = std::min(lo, in[v]);
        hi = std::max(hi, in[v]);
    }
    ValueRange range;
    range.Add(lo);
    range.Add(hi);
    const VoxelScaling own = OwnIntegerScaling(range, DT_INT16_CODE);
    const double c = range.empty ? 0.0 : std::max(std::fabs(range.low), std::fabs(range.high));
    const double factor = c == 0.0 ? 0.0 : 32767.0 / c;
    image->datatype = DT_INT16_CODE;
    image->nbyper = 2;
    image->scl_slope = IsUnscaled(own) ? 0.0f : static_cast<float>(own.slope);
    image->scl_inter = 0.0f;
    // Forward in voxel order: each int16 lands at or before the float it came from.
    // Both views of the one buffer go through memcpy, so no access aliases a value of the other type.
    unsigned char* bytes = static_cast<unsigned char*>(image->data);
    for (int64_t v = 0; v < count; ++v) {
        float value;
        std::memcpy(&value, bytes + v * 4, 4);
        const int16_t stored = TruncateToInt16(value * factor);
        std::memcpy(bytes + v * 2, &stored, 2);
    }
    return image;
}
