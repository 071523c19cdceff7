// One pass over a series: preparation in place and the regions' means, volume by volume.
#include "model/region_mean_series.h"

#include "velmoran_common/parallel_for.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>

namespace tavelon {

// Flattens the voxel lists into one array: region r owns the offsets from m_first[r] up to, but
// not including, m_first[r + 1]. The first bad region or voxel ends the work and leaves the object
// partly filled, so use it only after an empty text comes back. Messages count regions from 1, the
// code from 0.
std::string RegionVoxelOffsets::Build(const BAMASKPAR* tables, int n, int nx, int ny, int nz) {
    m_offsets.clear();
    // The leading 0 is region 0's start, so n regions need n + 1 boundaries and Count is a plain
    // difference.
    m_first.assign(1, 0);
    for (int r = 0; r < n; ++r) {
        const BAMASKPAR& region = tables[r];
        if (region.nVoxels < 0 || (region.nVoxels > 0 && region.pstVoxels == nullptr))
            return "The voxel table of region " + std::to_string(r + 1) + " is damaged.";
        for (int v = 0; v < region.nVoxels; ++v) {
            const BACOORdPAR& c = region.pstVoxels[v];
            if (c.x < 0 || c.y < 0 || c.z < 0 || c.x >= nx || c.y >= ny || c.z >= nz)
                return "Region " + std::to_string(r + 1) + " has voxels outside the image's grid of " +
                       std::to_string(nx) + " x " + std::to_string(ny) + " x " + std::to_string(nz) + " voxels.";
            // x runs fastest, then y, then z: on a 64 x 64 x 30 grid, voxel (1, 2, 3) gives 1 + 64
            // * (2 + 64 * 3) = 12417. The casts widen before multiplying, so large grids don't
            // overflow int.
            m_offsets.push_back(c.x + static_cast<int64_t>(nx) * (c.y + static_cast<int64_t>(ny) * c.z));
        }
        m_first.push_back(m_offsets.size());
    }
    return {};
}

namespace {

// The small term in the divisor turns an empty region's 0 / 0, which would be NaN, into 0.
double RegionMean(const float* volume, const RegionVoxelOffsets& regions, int r) {
    const int64_t* voxels = regions.Voxels(r);
    const int64_t count = regions.Count(r);
    double sum = 0.0;
    for (int64_t v = 0; v < count; ++v) sum += static_cast<double>(volume[voxels[v]]);
    return sum / (static_cast<double>(count) + 1e-8);
}

}  // namespace

void PutScaledFloatValuesInPlace(nifti_image& image) {
    const VoxelScaling scaling = ScalingOf(image);
    if (image.datatype != DT_FLOAT32_CODE || image.data == nullptr || image.nbyper != 4 || IsUnscaled(scaling))
        return;
    float* values = static_cast<float*>(image.data);
    ParallelFor(static_cast<int64_t>(NiftiDataBytes(&image) / 4), [&](int64_t begin, int64_t end) {
        // Each worker reads and writes the same elements of its own range, so converting in place
        // needs no second buffer.
        ConvertVoxelsToFloat(DT_FLOAT32_CODE, values, begin, end - begin, scaling, values + begin);
    });
    // The header must stop scaling once the values are stored, or later readers would apply slope
    // and intercept twice.
    MarkUnscaled(image);
}

bool PrepareAndAverage(float* data, int64_t volumeSize, int nt, const SeriesPreparation& preparation,
                       const RegionVoxelOffsets& regions, std::vector<double>& levels) {
    const int n = regions.Regions();
    levels.assign(static_cast<size_t>(n) * nt, 0.0);
    const bool write = !preparation.ChangesNothing();
    // One char per volume lets workers set neighbouring flags without a data race; the packed bits
    // of vector<bool> would share bytes.
    std::vector<char> careful(static_cast<size_t>(nt), 0);
    // Each volume is prepared and averaged by one worker, so the sums are those of one thread.
    ParallelFor(
        nt,
        [&](int64_t begin, int64_t end) {
            for (int64_t t = begin; t < end; ++t) {
                float* volume = data + t * volumeSize;
                // Preparation comes before the averaging below, so the means are those of the
                // prepared values. Without preparation the flags stay 0 and the result is false.
                if (write) careful[t] = preparation.PrepareInPlace(volume, volumeSize);
                for (int r = 0; r < n; ++r) levels[static_cast<size_t>(t) * n + r] = RegionMean(volume, regions, r);
            }
        },
        1);
    return std::find(careful.begin(), careful.end(), 1) != careful.end();
}

// Reads the data as it stands, so increments of prepared values need PrepareAndAverage to have run
// first.
void AverageIncrements(const float* data, int64_t volumeSize, int nt, const RegionVoxelOffsets& regions,
                       std::vector<double>& increments) {
    const int n = regions.Regions();
    const int samples = nt > 1 ? nt - 1 : 0;
    increments.assign(static_cast<size_t>(n) * samples, 0.0);
    ParallelFor(
        samples,
        [&](int64_t begin, int64_t end) {
            for (int64_t t = begin; t < end; ++t) {
                const float* now = data + t * volumeSize;
                const float* next = now + volumeSize;
                for (int r = 0; r < n; ++r) {
                    const int64_t* voxels = regions.Voxels(r);
                    const int64_t count = regions.Count(r);
                    double sum = 0.0;
                    // Differences are taken voxel by voxel before summing; subtracting two
                    // finished means could round differently.
                    for (int64_t v = 0; v < count; ++v)
                        sum += static_cast<double>(next[voxels[v]]) - static_cast<double>(now[voxels[v]]);
                    increments[static_cast<size_t>(t) * n + r] = sum / (static_cast<double>(count) + 1e-8);
                }
            }
        },
        1);
}

}  // namespace tavelon
