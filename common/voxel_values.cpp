#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cmath>

namespace {

template <typename T>
void Convert(const void* data, int64_t first, int64_t count, VoxelScaling scaling, float* out) {
    const T* values = static_cast<const T*>(data) + first;
    if (scaling.slope == 1.0 && scaling.intercept == 0.0) {
        for (int64_t v = 0; v < count; ++v) out[v] = static_cast<float>(values[v]);
        return;
    }
    for (int64_t v = 0; v < count; ++v)
        out[v] = static_cast<float>(static_cast<double>(values[v]) * scaling.slope + scaling.intercept);
}

}  // namespace

int PlainNumberBytes(int datatype) {
    switch (datatype) {
        case DT_INT8_CODE: case DT_UINT8_CODE: return 1;
        case DT_INT16_CODE: case DT_UINT16_CODE: return 2;
        case DT_INT32_CODE: case DT_UINT32_CODE: case DT_FLOAT32_CODE: return 4;
        case DT_INT64_CODE: case DT_UINT64_CODE: case DT_FLOAT64_CODE: return 8;
        default: return 0;
    }
}

bool HoldsPlainNumbers(int datatype) { return PlainNumberBytes(datatype) > 0; }

std::string DatatypeName(int datatype) {
    switch (datatype) {
        case DT_UINT8_CODE: return "uint8";
        case DT_INT8_CODE: return "int8";
        case DT_INT16_CODE: return "int16";
        case DT_UINT16_CODE: return "uint16";
        case DT_INT32_CODE: return "int32";
        case DT_UINT32_CODE: return "uint32";
        case DT_INT64_CODE: return "int64";
        case DT_UINT64_CODE: return "uint64";
        case DT_FLOAT32_CODE: return "float32";
        case DT_FLOAT64_CODE: return "float64";
        case DT_RGB24_CODE: return "rgb24";
        default: return "datatype " + std::to_string(datatype);
    }
}

VoxelScaling ScalingOf(const nifti_image& image) {
    VoxelScaling scaling;
    if (std::isfinite(image.scl_slope) && image.scl_slope != 0.0f) {
        scaling.slope = image.scl_slope;
        scaling.intercept = std::isfinite(image.scl_inter) ? image.scl_inter : 0.0;
    }
    return scaling;
}

bool ConvertVoxelsToFloat(int datatype, const void* data, int64_t first, int64_t count, VoxelScaling scaling,
                          float* out) {
    switch (datatype) {
        case DT_INT8_CODE: Convert<int8_t>(data, first, count, scaling, out); return true;
        case DT_UINT8_CODE: Convert<uint8_t>(data, first, count, scaling, out); return true;
        case DT_INT16_CODE: Convert<int16_t>(data, first, count, scaling, out); return true;
        case DT_UINT16_CODE: Convert<uint16_t>(data, first, count, scaling, out); return true;
        case DT_INT32_CODE: Convert<int32_t>(data, first, count, scaling, out); return true;
        case DT_UINT32_CODE: Convert<uint32_t>(data, first, count, scaling, out); return true;
        case DT_INT64_CODE: Convert<int64_t>(data, first, count, scaling, out); return true;
        case DT_UINT64_CODE: Convert<uint64_t>(data, first, count, scaling, out); return true;
        case DT_FLOAT32_CODE: Convert<float>(data, first, count, scaling, out); return true;
        case DT_FLOAT64_CODE: Convert<double>(data, first, count, scaling, out); return true;
        default: return false;
    }
}

bool VoxelsAsFloat(const nifti_image& image, int64_t first, int64_t count, float* out) {
    const int bytes = PlainNumberBytes(image.datatype);
    if (bytes == 0 || image.data == nullptr || first < 0 || count < 0) return false;
    if (image.nbyper != 0 && image.nbyper != bytes) return false;
    if (first + count > NiftiDataBytes(&image) / bytes) return false;
    return ConvertVoxelsToFloat(image.datatype, image.data, first, count, ScalingOf(image), out);
}

bool IsUnscaled(VoxelScaling scaling) { return scaling.slope == 1.0 && scaling.intercept == 0.0; }

namespace {

bool StoredFits(double value, VoxelScaling scaling) {
    const double stored = (value - scaling.intercept) / scaling.slope;
    const double rounded = std::trunc(stored + std::copysign(0.5, stored));
    return rounded >= -32768.0 && rounded <= 32767.0;
}

}  // namespace

bool Int16HoldsRange(const ValueRange& range, VoxelScaling scaling) {
    return range.empty || (StoredFits(range.low, scaling) && StoredFits(range.high, scaling));
}

VoxelScaling Int16OutputScaling(const ValueRange& range, VoxelScaling input) {
    if (Int16HoldsRange(range, input)) return input;
    const double peak = std::max(std::fabs(range.low), std::fabs(range.high));
    VoxelScaling own;
    // The slope as the header stores it (float), so the stored numbers are made with the slope a reader uses.
    own.slope = static_cast<float>(peak / 32767.0);
    if (own.slope == 0.0) return VoxelScaling{};
    // A float slope rounded down may leave the peak a hair past 32767.
    if (!Int16HoldsRange(range, own)) own.slope = std::nextafter(static_cast<float>(own.slope), INFINITY);
    return own;
}

void SetScaling(nifti_image& image, VoxelScaling scaling) {
    if (IsUnscaled(scaling) && IsUnscaled(ScalingOf(image))) return;
    image.scl_slope = static_cast<float>(scaling.slope);
    image.scl_inter = static_cast<float>(scaling.intercept);
}

void MarkUnscaled(nifti_image& image) {
    if (IsUnscaled(ScalingOf(image))) return;
    image.scl_slope = 0.0f;
    image.scl_inter = 0.0f;
}
