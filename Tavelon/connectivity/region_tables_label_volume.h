#pragma once
// Read access to the first volume of a label or probability image, by the image's own datatype.
// Atlases and segmentations come as uint8, int16, uint16, int32 or float images; reading every
// one of them as bytes would turn labels above 255, or any float value, into garbage. Values are
// read by NIfTI's rule, stored x scl_slope + scl_inter: a label image with a scale holds the labels
// its values are, as a tissue map with a scale holds its probabilities.

#include <cmath>
#include <cstdint>

#include "velmoran_common/nifti_image.h"
#include "velmoran_common/voxel_values.h"

namespace tavelon {

class LabelVolume {
public:
    // Checks that the image holds one whole first volume of a supported datatype; valid() says
    // whether it does.
    explicit LabelVolume(const nifti_image* image);

    bool valid() const { return valid_; }
    int nx() const { return nx_; }
    int ny() const { return ny_; }
    int nz() const { return nz_; }
    int64_t voxelCount() const { return voxelCount_; }
    bool SameGrid(const LabelVolume& other) const {
        return nx_ == other.nx_ && ny_ == other.ny_ && nz_ == other.nz_;
    }

    // Calls fn(index, value) for the voxels [begin, end) in storage order (x fastest), with each
    // voxel's value in double (the stored number exact for every supported type, then scaled).
    template <class Fn>
    void VisitValues(int64_t begin, int64_t end, Fn&& fn) const {
        if (scaled_) {
            VisitStored(begin, end, [&](int64_t i, double stored) {
                fn(i, stored * scaling_.slope + scaling_.intercept);
            });
        } else {
            VisitStored(begin, end, fn);
        }
    }

    // The value of one voxel (index below voxelCount()), as double.
    double ValueAt(int64_t index) const {
        const double stored = StoredAt(index);
        return scaled_ ? stored * scaling_.slope + scaling_.intercept : stored;
    }

    // The label a value stands for: the nearest integer (float images, and scaled ones, hold labels
    // as whole numbers up to rounding), or -1 for a value that is no label (NaN, infinite, huge).
    static int64_t LabelOf(double value) {
        if (!std::isfinite(value) || std::fabs(value) > 2147483647.0) return -1;
        return std::llround(value);
    }

private:
    template <class Fn>
    void VisitStored(int64_t begin, int64_t end, Fn&& fn) const {
        switch (datatype_) {
            case 2: Visit(static_cast<const uint8_t*>(data_), begin, end, fn); break;
            case 4: Visit(static_cast<const int16_t*>(data_), begin, end, fn); break;
            case 8: Visit(static_cast<const int32_t*>(data_), begin, end, fn); break;
            case 16: Visit(static_cast<const float*>(data_), begin, end, fn); break;
            case 64: Visit(static_cast<const double*>(data_), begin, end, fn); break;
            case 256: Visit(static_cast<const int8_t*>(data_), begin, end, fn); break;
            case 512: Visit(static_cast<const uint16_t*>(data_), begin, end, fn); break;
            case 768: Visit(static_cast<const uint32_t*>(data_), begin, end, fn); break;
            default: break;
        }
    }

    double StoredAt(int64_t index) const {
        switch (datatype_) {
            case 2: return static_cast<const uint8_t*>(data_)[index];
            case 4: return static_cast<const int16_t*>(data_)[index];
            case 8: return static_cast<const int32_t*>(data_)[index];
            case 16: return static_cast<const float*>(data_)[index];
            case 64: return static_cast<const double*>(data_)[index];
            case 256: return static_cast<const int8_t*>(data_)[index];
            case 512: return static_cast<const uint16_t*>(data_)[index];
            case 768: return static_cast<const uint32_t*>(data_)[index];
            default: return 0.0;
        }
    }

    template <class T, class Fn>
    static void Visit(const T* values, int64_t begin, int64_t end, Fn& fn) {
        for (int64_t i = begin; i < end; ++i) fn(i, static_cast<double>(values[i]));
    }

    bool valid_ = false;
    int nx_ = 0, ny_ = 0, nz_ = 0;
    int64_t voxelCount_ = 0;
    int32_t datatype_ = 0;
    const void* data_ = nullptr;
    VoxelScaling scaling_;
    bool scaled_ = false;
};

}  // namespace tavelon
