// The viewer's slice bitmaps: one slice of an image's first volume as a 24-bit bottom-up bitmap.
//
// Grey mapping: the two display parameters form a window over the first volume's value range (read
// from a regular sample of at most 65536 voxels), measured in thousandths of that range, so the same
// pair gives a comparable picture for a uint8 template (0..255) and a float32 statistic map alike. Inside the window the grey rises linearly
// from 0 to 255; below it is black, above it white (the usual window/level display). The window lies
// over the voxels' values (stored x scl_slope + scl_inter), so a negative slope shows high values bright.

#include "call_boundary.h"
#include "format/nifticlib_bridge.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

enum class Plane { Axial, Coronal, Sagittal };

// Complex voxels: the grey shows their magnitude.
template <class T>
struct ComplexVoxel {
    T re, im;
};

// float128 is the x86-64 long double (80-bit extended precision in 16 bytes), as nibabel reads it.
static_assert(sizeof(long double) == 16, "float128 voxels are read as long double");

template <class T>
double GreyValue(T value) {
    return static_cast<double>(value);
}
template <class T>
double GreyValue(const ComplexVoxel<T>& value) {
    return static_cast<double>(std::hypot(value.re, value.im));
}

// The image's scaling of its grey values: NIfTI's rule for plain numbers; complex voxels (shown by
// their magnitude) are taken as stored.
struct GreyScaling {
    explicit GreyScaling(const nifti_image* image) {
        const bool complex = image->datatype == 32 || image->datatype == 1792 || image->datatype == 2048;
        if (complex) return;
        const VoxelScaling scaling = ScalingOf(*image);
        slope = scaling.slope;
        intercept = scaling.intercept;
    }
    double operator()(double stored) const { return stored * slope + intercept; }
    double slope = 1.0;
    double intercept = 0.0;
};

// Calls fn(typed pointer) for the image's datatype; returns false for a type without a grey value.
template <class Fn>
bool WithTypedData(const nifti_image* image, Fn&& fn) {
    const void* data = image->data;
    switch (image->datatype) {
    case 2: fn(static_cast<const uint8_t*>(data)); return true;
    case 4: fn(static_cast<const int16_t*>(data)); return true;
    case 8: fn(static_cast<const int32_t*>(data)); return true;
    case 16: fn(static_cast<const float*>(data)); return true;
    case 32: fn(static_cast<const ComplexVoxel<float>*>(data)); return true;
    case 64: fn(static_cast<const double*>(data)); return true;
    case 256: fn(static_cast<const int8_t*>(data)); return true;
    case 512: fn(static_cast<const uint16_t*>(data)); return true;
    case 768: fn(static_cast<const uint32_t*>(data)); return true;
    case 1024: fn(static_cast<const int64_t*>(data)); return true;
    case 1280: fn(static_cast<const uint64_t*>(data)); return true;
    case 1536: fn(static_cast<const long double*>(data)); return true;
    case 1792: fn(static_cast<const ComplexVoxel<double>*>(data)); return true;
    case 2048: fn(static_cast<const ComplexVoxel<long double>*>(data)); return true;
    default: return false;
    }
}

// Smallest and largest finite value of a regular sample of the first volume: every voxel up to
// kRangeSample voxels, else every n-th voxel so that at most kRangeSample are read. This keeps a slice
// request independent of the volume's size (a cursor drag over a 181 x 217 x 181 template rebuilds
// three slices per mouse move) while the window still follows the image's own range.
constexpr int64_t kRangeSample = 65536;

// An image of no finite value gives the range 0 .. 0.
ValueRange FirstVolumeRange(const nifti_image* image, int64_t voxels) {
    ValueRange range;
    const int64_t step = (voxels + kRangeSample - 1) / kRangeSample;
    const GreyScaling value(image);
    WithTypedData(image, [&](const auto* values) {
        for (int64_t n = 0; n < voxels; n += step) range.Add(value(GreyValue(values[n])));
    });
    return range;
}

// Maps a value to grey by the window (width p1, centre p2) in thousandths of the value range: the
// value becomes p = (v - min) * 1000 / (max - min); lo = p2 - p1/2, hi = p2 + p1/2 (integer halves);
// lo < p < hi -> floor((p - lo) * 255 / p1), p >= hi -> 255, p <= lo -> 0.
class GreyWindow {
public:
    GreyWindow(const ValueRange& range, int p1, int p2) {
        const int width = std::max(p1, 1);  // a window of width 0 or less would divide by zero
        const int half = width >> 1;
        m_min = range.low;
        m_toPerMille = range.high > range.low ? 1000.0 / (range.high - range.low) : 0.0;
        m_lo = static_cast<double>(p2) - half;
        m_hi = static_cast<double>(p2) + half;
        m_scale = 255.0 / width;
    }
    unsigned char operator()(double v) const {
        const double p = (v - m_min) * m_toPerMille;
        if (!(p > m_lo)) return 0;  // also NaN
        if (p >= m_hi) return 255;
        const double g = std::floor((p - m_lo) * m_scale);
        return static_cast<unsigned char>(std::clamp(g, 0.0, 255.0));
    }

private:
    double m_min = 0.0;
    double m_toPerMille = 0.0;
    double m_lo = 0.0;
    double m_hi = 0.0;
    double m_scale = 1.0;
};

int RowStride(int width) { return ((3 * width + 3) / 4) * 4; }

int ObtainSliceBitmap(std::vector<unsigned char>& buffer, Plane plane, const nifti_image* image, int slice,
                      int p1, int p2, unsigned char** bits, int& width, int& height) {
    *bits = nullptr;
    width = 0;
    height = 0;
    if (image == nullptr || image->data == nullptr || image->nx <= 0 || image->ny <= 0 || image->nz <= 0) return 0;
    const int64_t nx = image->nx, ny = image->ny, nz = image->nz;
    const int64_t volumeVoxels = nx * ny * nz;
    if (volumeVoxels > image->nvox) return 0;
    // A record whose voxel size disagrees with its datatype would be read past its buffer.
    if (image->nbyper != parvane::BytesPerVoxel(image->datatype)) return 0;

    int w = 0, h = 0, depth = 0;
    switch (plane) {
    case Plane::Axial: w = image->nx; h = image->ny; depth = image->nz; break;
    case Plane::Coronal: w = image->nx; h = image->nz; depth = image->ny; break;
    case Plane::Sagittal: w = image->ny; h = image->nz; depth = image->nx; break;
    }
    const int64_t s = std::clamp(slice, 0, depth - 1);
    const int stride = RowStride(w);
    buffer.assign(static_cast<size_t>(stride) * h, 0);

    // Voxel index of bitmap column c in bitmap row r (row 0 is the lowest y or z).
    auto voxelIndex = [&](int64_t c, int64_t r) -> int64_t {
        switch (plane) {
        case Plane::Axial: return c + r * nx + s * nx * ny;
        case Plane::Coronal: return c + s * nx + r * nx * ny;
        case Plane::Sagittal: return s + c * nx + r * nx * ny;
        }
        return 0;
    };

    if (image->datatype == 128 || image->datatype == 2304) {  // RGB24, RGBA32: the image's own colours
        const auto* rgb = static_cast<const unsigned char*>(image->data);
        const int64_t bytesPerVoxel = image->datatype == 128 ? 3 : 4;  // alpha is not shown
        for (int r = 0; r < h; ++r) {
            unsigned char* row = buffer.data() + static_cast<size_t>(r) * stride;
            for (int c = 0; c < w; ++c) {
                const unsigned char* v = rgb + bytesPerVoxel * voxelIndex(c, r);
                row[3 * c] = v[2];
                row[3 * c + 1] = v[1];
                row[3 * c + 2] = v[0];
            }
        }
    } else {
        const GreyWindow window(FirstVolumeRange(image, volumeVoxels), p1, p2);
        const GreyScaling value(image);
        const bool known = WithTypedData(image, [&](const auto* values) {
            for (int r = 0; r < h; ++r) {
                unsigned char* row = buffer.data() + static_cast<size_t>(r) * stride;
                for (int c = 0; c < w; ++c) {
                    const unsigned char g = window(value(GreyValue(values[voxelIndex(c, r)])));
                    row[3 * c] = g;
                    row[3 * c + 1] = g;
                    row[3 * c + 2] = g;
                }
            }
        });
        if (!known) return 0;
    }
    *bits = buffer.data();
    width = w;
    height = h;
    return 1;
}

}  // namespace

int KVQ_NIFTI_IO::ObtainAxial24BitsBmp(const nifti_image* image, int slice, int p1, int p2, unsigned char** bits,
                                       int& width, int& height) {
    return Guarded<int>("make the axial slice picture", 0, nullptr, [&]() {
        return ObtainSliceBitmap(m_axialBmp, Plane::Axial, image, slice, p1, p2, bits, width, height);
    });
}

int KVQ_NIFTI_IO::ObtainCoronal24BitsBmp(const nifti_image* image, int slice, int p1, int p2, unsigned char** bits,
                                         int& width, int& height) {
    return Guarded<int>("make the coronal slice picture", 0, nullptr, [&]() {
        return ObtainSliceBitmap(m_coronalBmp, Plane::Coronal, image, slice, p1, p2, bits, width, height);
    });
}

int KVQ_NIFTI_IO::ObtainSagittal24BitsBmp(const nifti_image* image, int slice, int p1, int p2,
                                          unsigned char** bits, int& width, int& height) {
    return Guarded<int>("make the sagittal slice picture", 0, nullptr, [&]() {
        return ObtainSliceBitmap(m_sagittalBmp, Plane::Sagittal, image, slice, p1, p2, bits, width, height);
    });
}
