/*
 * Converts between the numbers stored in a NIfTI image's voxels and the values they stand for,
 * value = stored * slope + intercept, and picks scalings under which a range of values fits an
 * integer type. Reading goes from VoxelsAsFloat, which checks the request against the image, to a
 * loop typed by the datatype. Writing a value goes through StoredNumberFor, which refuses one that
 * would not read back exactly. The range tests share its rounding and integer limits, but look
 * only at whether the numbers fit.
 */
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

template <typename T>
void Convert(const void* data, int64_t first, int64_t count, VoxelScaling scaling, float* out) {
    // The offset is added after the cast, so first counts voxels, not bytes.
    const T* values = static_cast<const T*>(data) + first;
    if (IsUnscaled(scaling)) {
        for (int64_t v = 0; v < count; ++v) out[v] = static_cast<float>(values[v]);
        return;
    }
    // Scaled in double and narrowed once at the end, so a 32-bit integer loses no digits before
    // the scaling.
    for (int64_t v = 0; v < count; ++v)
        out[v] = static_cast<float>(static_cast<double>(values[v]) * scaling.slope + scaling.intercept);
}

}  // namespace

// 0 marks a type that is not converted here, such as rgb24, even though DatatypeName can name it.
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

// A slope that is 0 or not finite means no scaling, and ScalingOf then ignores the intercept as
// well.
bool HeaderSetsScaling(const nifti_image& image) { return std::isfinite(image.scl_slope) && image.scl_slope != 0.0f; }

VoxelScaling ScalingOf(const nifti_image& image) {
    VoxelScaling scaling;
    if (HeaderSetsScaling(image)) {
        scaling.slope = image.scl_slope;
        // A bad intercept counts as 0 without discarding a usable slope.
        scaling.intercept = std::isfinite(image.scl_inter) ? image.scl_inter : 0.0;
    }
    return scaling;
}

// Checks only the datatype; the caller must make sure that data holds first + count voxels and out
// has room for count floats.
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
    // A width of 0 passes as not filled in; any other must match the datatype, or the loop would
    // step through the data at the wrong stride.
    if (image.nbyper != 0 && image.nbyper != bytes) return false;
    // The limit is in voxels: with 200 data bytes of int16, first 90 and count 10 pass, while
    // count 11 is refused.
    if (first + count > NiftiDataBytes(&image) / bytes) return false;
    return ConvertVoxelsToFloat(image.datatype, image.data, first, count, ScalingOf(image), out);
}

namespace {

// The lowest and the highest number of an integer type as doubles the type holds (for the 64-bit
// types the largest double below 2^63 and 2^64); false for a type that is no integer.
bool IntegerLimits(int datatype, double& lowest, double& highest) {
    lowest = 0.0;
    switch (datatype) {
        case DT_INT8_CODE: lowest = -128.0, highest = 127.0; return true;
        case DT_UINT8_CODE: highest = 255.0; return true;
        case DT_INT16_CODE: lowest = -32768.0, highest = 32767.0; return true;
        case DT_UINT16_CODE: highest = 65535.0; return true;
        case DT_INT32_CODE: lowest = -2147483648.0, highest = 2147483647.0; return true;
        case DT_UINT32_CODE: highest = 4294967295.0; return true;
        case DT_INT64_CODE: lowest = -9223372036854775808.0, highest = 9223372036854774784.0; return true;
        case DT_UINT64_CODE: highest = 18446744073709549568.0; return true;
        default: highest = 0.0; return false;
    }
}

// (value - intercept) / slope rounded half away from zero: the integer a value is stored as.
double RoundedStored(double value, VoxelScaling scaling) {
    return std::round((value - scaling.intercept) / scaling.slope);
}

template <typename T>
void PutNumber(double stored, void* voxel) {
    // Converting a double that T cannot hold is undefined, so the number must come from
    // StoredNumberFor for the same datatype. The memcpy lets voxel have any alignment.
    const T number = static_cast<T>(stored);
    std::memcpy(voxel, &number, sizeof number);
}

}  // namespace

// Gives a number only if it reads back as exactly the value. For int16 with slope 0.5 and
// intercept 10, 12 is stored as 4; 12.2 gives 4.4, rounds to 4, reads back as 12 and is refused.
std::optional<double> StoredNumberFor(double value, int datatype, VoxelScaling scaling) {
    double lowest, highest, stored;
    if (IntegerLimits(datatype, lowest, highest)) {
        stored = RoundedStored(value, scaling);
        // The negated form also refuses NaN, for which both comparisons are false.
        if (!(stored >= lowest && stored <= highest)) return std::nullopt;
    } else if (datatype == DT_FLOAT32_CODE) {
        // Rounded to float before the read-back test, so an unscaled 0.1 is refused: its nearest
        // float is a different double.
        stored = static_cast<float>((value - scaling.intercept) / scaling.slope);
    } else if (datatype == DT_FLOAT64_CODE) {
        stored = (value - scaling.intercept) / scaling.slope;
    } else {
        return std::nullopt;
    }
    // Read back as the conversion of stored voxels reads it; a NaN or infinite quotient fails here.
    if (!(stored * scaling.slope + scaling.intercept == value)) return std::nullopt;
    return stored == 0.0 ? 0.0 : stored;  // never -0, whose float bytes are not those of 0
}

// Writes PlainNumberBytes(datatype) bytes to voxel, or leaves it untouched when the value has no
// exact stored number.
bool StoredBytesFor(double value, int datatype, VoxelScaling scaling, void* voxel) {
    const std::optional<double> stored = StoredNumberFor(value, datatype, scaling);
    if (!stored) return false;
    switch (datatype) {
        case DT_INT8_CODE: PutNumber<int8_t>(*stored, voxel); break;
        case DT_UINT8_CODE: PutNumber<uint8_t>(*stored, voxel); break;
        case DT_INT16_CODE: PutNumber<int16_t>(*stored, voxel); break;
        case DT_UINT16_CODE: PutNumber<uint16_t>(*stored, voxel); break;
        case DT_INT32_CODE: PutNumber<int32_t>(*stored, voxel); break;
        case DT_UINT32_CODE: PutNumber<uint32_t>(*stored, voxel); break;
        case DT_INT64_CODE: PutNumber<int64_t>(*stored, voxel); break;
        case DT_UINT64_CODE: PutNumber<uint64_t>(*stored, voxel); break;
        case DT_FLOAT32_CODE: PutNumber<float>(*stored, voxel); break;
        default: PutNumber<double>(*stored, voxel); break;  // float64, the only other type with a number
    }
    return true;
}

// Stored numbers move in one direction as values grow, so testing both ends covers the range. Ends
// are rounded first: unscaled, 32767.4 fits int16 though it would not read back exactly. An empty
// range fits every integer type.
bool IntegerTypeHoldsRange(const ValueRange& range, VoxelScaling scaling, int datatype) {
    double lowest, highest;
    if (!IntegerLimits(datatype, lowest, highest)) return false;
    if (range.empty) return true;
    for (double end : {range.low, range.high}) {
        const double stored = RoundedStored(end, scaling);
        if (!(stored >= lowest && stored <= highest)) return false;
    }
    return true;
}

bool Int16HoldsRange(const ValueRange& range, VoxelScaling scaling) {
    return IntegerTypeHoldsRange(range, scaling, DT_INT16_CODE);
}

// Spreads the range, widened to include 0, over the type. Signed types keep intercept 0 and divide
// the larger magnitude by the highest number. Unsigned types start at the lowest value: -10 to 500
// in uint8 gives intercept -10 and slope 510 / 255 = 2, storing the ends as 0 and 255. Types that
// are no integers and empty ranges get the default scaling.
VoxelScaling OwnIntegerScaling(const ValueRange& range, int datatype) {
    double lowest, highest;
    if (!IntegerLimits(datatype, lowest, highest) || range.empty) return VoxelScaling{};
    const double low = std::min(range.low, 0.0), high = std::max(range.high, 0.0);
    VoxelScaling own;
    if (lowest < 0.0) {
        own.slope = static_cast<float>(std::max(-low, high) / highest);
    } else {
        // The intercept as a float at or below the lowest value, so that value is stored at or above 0.
        float intercept = static_cast<float>(low);
        if (intercept > low) intercept = std::nextafter(intercept, -INFINITY);
        own.intercept = intercept;
        own.slope = static_cast<float>((high - own.intercept) / highest);
    }
    // A range of nothing but 0 ends here; a slope of 0 would make storing divide by zero.
    if (own.slope == 0.0) return VoxelScaling{};
    // A float slope rounded down may leave an end a hair past the type's range.
    if (!IntegerTypeHoldsRange(range, own, datatype))
        own.slope = std::nextafter(static_cast<float>(own.slope), INFINITY);
    return own;
}

// The input's scaling wins whenever both ends fit, however coarse its steps are for this range.
VoxelScaling Int16OutputScaling(const ValueRange& range, VoxelScaling input) {
    return Int16HoldsRange(range, input) ? input : OwnIntegerScaling(range, DT_INT16_CODE);
}

// If both the new scaling and the header mean unscaled, the header keeps its own way of saying so,
// such as a slope of 0.
void SetScaling(nifti_image& image, VoxelScaling scaling) {
    if (IsUnscaled(scaling) && IsUnscaled(ScalingOf(image))) return;
    image.scl_slope = static_cast<float>(scaling.slope);
    image.scl_inter = static_cast<float>(scaling.intercept);
}

// Changes the header only, so the voxels must already hold the values themselves. A slope of 0 is
// what ScalingOf reads as no scaling.
void MarkUnscaled(nifti_image& image) {
    if (IsUnscaled(ScalingOf(image))) return;
    image.scl_slope = 0.0f;
    image.scl_inter = 0.0f;
}
