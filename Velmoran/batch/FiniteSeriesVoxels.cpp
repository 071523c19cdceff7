#include "batch/FiniteSeriesVoxels.h"

#include "velmoran_common/counted_noun.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr int64_t kChunk = 4096;

int64_t VolumeVoxels(const nifti_image& image) { return static_cast<int64_t>(image.nx) * image.ny * image.nz; }

bool HoldsFloats(const nifti_image& image) {
    return image.datatype == DT_FLOAT32_CODE || image.datatype == DT_FLOAT64_CODE;
}

}  // namespace

FiniteSeriesVoxels::FiniteSeriesVoxels(const std::vector<SubjectImage>& volumes) {
    const bool floats =
        std::any_of(volumes.begin(), volumes.end(), [](const SubjectImage& v) { return v && HoldsFloats(*v); });
    if (!floats || volumes.empty() || !volumes.front()) return;
    const int64_t voxels = VolumeVoxels(*volumes.front());
    m_finite.assign(static_cast<size_t>(voxels), 1);
    ParallelFor(
        voxels,
        [&](int64_t begin, int64_t end) {
            float values[kChunk];
            for (const SubjectImage& volume : volumes) {
                if (!volume || !HoldsFloats(*volume) || VolumeVoxels(*volume) != voxels) continue;
                for (int64_t first = begin; first < end; first += kChunk) {
                    const int64_t n = std::min(kChunk, end - first);
                    if (!VoxelsAsFloat(*volume, first, n, values)) break;
                    for (int64_t i = 0; i < n; ++i)
                        if (!std::isfinite(values[i])) m_finite[static_cast<size_t>(first + i)] = 0;
                }
            }
        },
        1 << 16);
}

std::string FiniteSeriesVoxels::ProblemOf(const nifti_image& input, const nifti_image& output) const {
    const int64_t voxels = VolumeVoxels(output);
    const bool everyVoxel = m_finite.empty() || static_cast<int64_t>(m_finite.size()) != voxels;
    std::atomic<int64_t> count{0};
    ParallelFor(
        voxels,
        [&](int64_t begin, int64_t end) {
            float values[kChunk];
            int64_t found = 0;
            for (int64_t first = begin; first < end; first += kChunk) {
                const int64_t n = std::min(kChunk, end - first);
                if (!VoxelsAsFloat(output, first, n, values)) return;
                for (int64_t i = 0; i < n; ++i)
                    found += !std::isfinite(values[i]) && (everyVoxel || m_finite[static_cast<size_t>(first + i)] != 0);
            }
            count += found;
        },
        1 << 16);
    if (count == 0) return {};
    return "regressing " + ImageFileOf(input).filename().string() + " gave " + Counted(count.load(), "voxel") +
           (count == 1 ? " that is not a finite number where the series' is"
                       : " that are not finite numbers where the series' are");
}
