// Time-series outputs: per volume of a subject, the brain-mask mean, tissue-weighted means and the
// value of one fixed voxel, into the object's series buffers at the volume's index; and the series of
// one chosen voxel and of the mask mean for the time-series dialog.
//
// Inside voxels: mask byte exactly 1. Volumes and tissue maps are read as their values (any integer or
// float type, stored x scl_slope + scl_inter). The buffers are made at
// the first call with its length and grown, keeping their entries, when a later call needs more, so a
// longer series never writes past them. A voxel outside the volume gives 0 in its series.
#include "QZ_fMRIProcessing.h"
#include "frame/saturating_cast.h"
#include "regression_inputs.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

struct VoxelIndex {
    int64_t index = -1;  // -1: outside the volume
};

VoxelIndex VoxelAt(const nifti_image* image, int64_t x, int64_t y, int64_t z) {
    VoxelIndex voxel;
    if (x >= 0 && y >= 0 && z >= 0 && x < image->nx && y < image->ny && z < image->nz)
        voxel.index = (z * image->ny + y) * image->nx + x;
    return voxel;
}

// The buffer with room for `count` entries. A buffer grown for a longer series keeps the entries
// earlier calls wrote (each call writes one index), as one that needs no growing does.
template <typename T>
T* GrowKeeping(OwnedBuffer<T>& buffer, size_t count) {
    const size_t kept = buffer.get() != nullptr ? buffer.capacity() : 0;
    if (count <= kept) return buffer.get();
    std::vector<T> entries(buffer.get(), buffer.get() + kept);
    T* grown = buffer.Renew(count);
    std::copy(entries.begin(), entries.end(), grown);
    return grown;
}

// Mean over the voxels with mask byte 1 of the volume starting at `offset`: sum / (n + 1e-7).
double MaskMean(const VolumeValues& values, int64_t offset, const uint8_t* mask, int64_t voxels) {
    const auto sums = BlockSums<2>(voxels, [&](int64_t b, int64_t e, double* s) {
        for (int64_t v = b; v < e; ++v)
            if (mask[v] == 1) {
                s[0] += 1.0;
                s[1] += values(offset + v);
            }
    });
    return sums[1] / (sums[0] + 1e-7);
}

}  // namespace

int QZ_fMRIProcessing::OutputTimeSeries(nifti_image* volume, nifti_image* mask, nifti_image* map1, nifti_image* map2,
                                        int t, int nt, short** voxelSeries, float** meanSeries, float** weightedSeries,
                                        float** valueSeries) {
    (void)map2;  // not part of these series
    const int64_t voxels = VolumeVoxels(volume);
    const VolumeValues values = ReadVolumeValues(volume, voxels);
    const uint8_t* inside = MaskBytes(mask, volume);
    if (t < 0 || t >= nt || !values || inside == nullptr) {
        ShowMessage("The time series need a volume of numbers (integer or float), a uint8 mask on its grid and a "
                    "volume number inside the series; this volume was skipped.");
        return 0;
    }
    // One voxel of the map is read: the map is checked whole but not converted.
    if (const std::string fault = TissueMapFault(map1, volume); !fault.empty()) {
        ShowMessage("The tissue map " + fault + "; this volume was skipped.");
        return 0;
    }
    const size_t length = static_cast<size_t>(nt);
    int16_t* voxelValues = GrowKeeping(pSeriesVoxel, length);
    float* means = GrowKeeping(pSeriesB, length);
    float* weighted = GrowKeeping(pSeriesC, length);
    float* fixed = GrowKeeping(pSeriesD, length);

    means[t] = static_cast<float>(MaskMean(values, 0, inside, voxels));
    const VoxelIndex voxel = VoxelAt(volume, 48, 41, 45);
    const double y = voxel.index < 0 ? 0.0 : values(voxel.index);
    float w = 0.0f;
    if (voxel.index >= 0) VoxelsAsFloat(*map1, voxel.index, 1, &w);
    weighted[t] = static_cast<float>(w * y);
    fixed[t] = static_cast<float>(y);
    voxelValues[t] = TruncateToInt16(y);

    if (voxelSeries != nullptr) *voxelSeries = voxelValues;
    if (meanSeries != nullptr) *meanSeries = means;
    if (weightedSeries != nullptr) *weightedSeries = weighted;
    if (valueSeries != nullptr) *valueSeries = fixed;
    return 0;
}

int QZ_fMRIProcessing::OutputfloatTimeSeries(nifti_image* volume, nifti_image* mask, nifti_image* map1,
                                             nifti_image* map2, int t, int nt, short** voxelSeries, float** meanSeries,
                                             float** weightedSeries, float** valueSeries) {
    // Volumes are read as what they are, so the float32 twin is the same operation.
    return OutputTimeSeries(volume, mask, map1, map2, t, nt, voxelSeries, meanSeries, weightedSeries, valueSeries);
}

int QZ_fMRIProcessing::OutputAverageTimeSeries(nifti_image* volume, nifti_image* mask, nifti_image* map1,
                                               nifti_image* map2, int t, int nt, float** voxelSeries,
                                               float** meanSeries, float** map1Series, float** map2Series) {
    const int64_t voxels = VolumeVoxels(volume);
    const VolumeValues values = ReadVolumeValues(volume, voxels);
    const uint8_t* inside = MaskBytes(mask, volume);
    if (t < 0 || t >= nt || !values || inside == nullptr) {
        ShowMessage("The average time series need a volume of numbers (integer or float), a uint8 mask on its grid "
                    "and a volume number inside the series; this volume was skipped.");
        return 0;
    }
    for (const auto& [map, name] : {std::pair{map1, "first"}, std::pair{map2, "second"}})
        if (const std::string fault = TissueMapFault(map, volume); !fault.empty()) {
            ShowMessage("The " + std::string(name) + " tissue map " + fault + "; this volume was skipped.");
            return 0;
        }
    const TissueValues first = ReadTissueValues(map1, volume);
    const TissueValues second = ReadTissueValues(map2, volume);
    const size_t length = static_cast<size_t>(nt);
    float* fixed = GrowKeeping(pSeriesA, length);
    float* means = GrowKeeping(pSeriesB, length);
    float* firstMeans = GrowKeeping(pSeriesC, length);
    float* secondMeans = GrowKeeping(pSeriesD, length);

    const auto sums = BlockSums<4>(voxels, [&](int64_t b, int64_t e, double* s) {
        for (int64_t v = b; v < e; ++v) {
            const double w1 = first(v), w2 = second(v);
            if (inside[v] != 1 || w1 < 0.0 || w2 < 0.0) continue;
            const double y = values(v);
            s[0] += 1.0;
            s[1] += y;
            s[2] += w1 * y;
            s[3] += w2 * y;
        }
    });
    const double n = sums[0] + 1e-7;
    means[t] = static_cast<float>(sums[1] / n);
    firstMeans[t] = static_cast<float>(sums[2] / n);
    secondMeans[t] = static_cast<float>(sums[3] / n);
    const VoxelIndex voxel = VoxelAt(volume, 48, 41, 5);
    fixed[t] = voxel.index < 0 ? 0.0f : static_cast<float>(values(voxel.index));

    if (voxelSeries != nullptr) *voxelSeries = fixed;
    if (meanSeries != nullptr) *meanSeries = means;
    if (map1Series != nullptr) *map1Series = firstMeans;
    if (map2Series != nullptr) *map2Series = secondMeans;
    return 0;
}

int QZ_fMRIProcessing::OutputSeries(nifti_image* image, nifti_image* mask, unsigned char mode, float x, float y,
                                    float z, int index, int length, void** voxelSeries, void** meanSeries) {
    const int64_t voxels = VolumeVoxels(image);
    const uint8_t* inside = MaskBytes(mask, image);
    if (image == nullptr || inside == nullptr || (mode != 3 && mode != 4)) {
        ShowMessage("The series need an image, a uint8 mask on its grid and mode 3 or 4; nothing was filled.");
        return 0;
    }
    // Coordinates truncated toward zero; far-away values count as outside.
    auto truncated = [](float c) { return std::fabs(c) < 1e9f ? static_cast<int64_t>(c) : int64_t{-1}; };
    const VoxelIndex voxel = VoxelAt(image, truncated(x), truncated(y), truncated(z));

    if (mode == 4) {
        const int nt = image->nt > 0 ? image->nt : 1;
        const VolumeValues values = ReadVolumeValues(image, voxels * nt);
        if (!values) {
            ShowMessage("The series holds no numbers (integer or float) or fewer volumes than it says; nothing was filled.");
            return 0;
        }
        const size_t needed = static_cast<size_t>(std::max(230, nt));
        float* series = GrowKeeping(pSeriesA, needed);
        float* means = GrowKeeping(pSeriesB, needed);
        for (int i = 0; i < nt; ++i) {
            const int64_t offset = static_cast<int64_t>(i) * voxels;
            means[i] = static_cast<float>(MaskMean(values, offset, inside, voxels));
            series[i] = voxel.index < 0 ? 0.0f : static_cast<float>(values(offset + voxel.index));
        }
    } else {
        const VolumeValues values = ReadVolumeValues(image, voxels);
        if (!values || index < 0) {
            ShowMessage("The volume holds no numbers (integer or float), or its index is negative; nothing was filled.");
            return 0;
        }
        const size_t needed = static_cast<size_t>(std::max(length, index + 1));
        float* series = GrowKeeping(pSeriesA, needed);
        float* means = GrowKeeping(pSeriesB, needed);
        means[index] = static_cast<float>(MaskMean(values, 0, inside, voxels));
        series[index] = voxel.index < 0 ? 0.0f : static_cast<float>(values(voxel.index));
    }
    if (voxelSeries != nullptr) *voxelSeries = pSeriesA.get();
    if (meanSeries != nullptr) *meanSeries = pSeriesB.get();
    return 0;
}
