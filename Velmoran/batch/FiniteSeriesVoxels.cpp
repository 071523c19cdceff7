#include "batch/FiniteSeriesVoxels.h"

#include "core/SubjectInputs.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/parallel_for.h"

#include <atomic>
#include <cmath>

namespace {

int64_t VolumeVoxels(const nifti_image& image) { return static_cast<int64_t>(image.nx) * image.ny * image.nz; }

// Whether voxel v is finite: its value (stored x slope + intercept, a finite scaling) is finite
// where its stored number is, and only float types hold numbers that are not. A type of its own per value type, so
// each voxel loop is made for it.
template <typename Value>
struct FiniteAt {
    bool operator()(const nifti_image& image, int64_t v) const {
        return std::isfinite(static_cast<const Value*>(image.data)[v]);
    }
};

// Calls body(finiteAt) with the finite test of the image's stored type; false, calling nothing, for
// a type whose every value is finite (integers) or an image without its voxels.
template <typename Body>
bool WithFloatValues(const nifti_image& image, int64_t voxels, Body&& body) {
    if (image.data == nullptr || NiftiDataBytes(&image) < voxels * image.nbyper) return false;
    if (image.datatype == DT_FLOAT32_CODE && image.nbyper == 4) body(FiniteAt<float>{});
    else if (image.datatype == DT_FLOAT64_CODE && image.nbyper == 8) body(FiniteAt<double>{});
    else return false;
    return true;
}

}  // namespace

void FiniteSeriesVoxels::Add(const nifti_image& volume) {
    if (m_voxels < 0) m_voxels = VolumeVoxels(volume);
    if (VolumeVoxels(volume) != m_voxels) return;
    WithFloatValues(volume, m_voxels, [&](auto finiteAt) {
        if (m_finite.empty()) m_finite.assign(static_cast<size_t>(m_voxels), 1);
        for (int64_t v = 0; v < m_voxels; ++v)
            if (!finiteAt(volume, v)) m_finite[static_cast<size_t>(v)] = 0;
    });
}

std::string FiniteSeriesVoxels::ProblemOf(const nifti_image& input, const nifti_image& output) const {
    const int64_t voxels = VolumeVoxels(output);
    const bool everyVoxel = m_finite.empty() || static_cast<int64_t>(m_finite.size()) != voxels;
    std::atomic<int64_t> count{0};
    WithFloatValues(output, voxels, [&](auto finiteAt) {
        ParallelFor(
            voxels,
            [&](int64_t begin, int64_t end) {
                int64_t found = 0;
                for (int64_t v = begin; v < end; ++v)
                    found += !finiteAt(output, v) && (everyVoxel || m_finite[static_cast<size_t>(v)] != 0);
                count += found;
            },
            1 << 16);
    });
    if (count == 0) return {};
    return "regressing " + ImageFileOf(input).filename().string() + " gave " + Counted(count.load(), "voxel") +
           (count == 1 ? " that is not a finite number where the series' is"
                       : " that are not finite numbers where the series' are");
}
