/*
 * Turns an 8-bit brain image into one opacity byte per voxel. A histogram of the nonzero voxels
 * gives their 1st and 90th percentile, a 256-entry table rises linearly from 0 to 255 between the
 * two, and the voxels are then looked up in that table in parallel. An image of another type, or
 * one without a nonzero voxel, throws.
 */
#include "data_root_builder/opacity_volume.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "velmoran_common/parallel_for.h"

namespace {

// The smallest intensity at or below which `fraction` of the brain's voxels lie.
int Percentile(const std::array<int64_t, 256>& histogram, int64_t total, double fraction) {
    // Rounded up to a whole voxel: 1% of 250 voxels is 2.5, so the value that holds the third is
    // returned.
    const auto wanted = static_cast<int64_t>(std::ceil(fraction * static_cast<double>(total)));
    int64_t seen = 0;
    for (int value = 1; value < 256; ++value) {
        seen += histogram[value];
        if (seen >= wanted) return value;
    }
    return 255;
}

}  // namespace

std::vector<uint8_t> OpacityFromBrainTemplate(const nifti_image& brain) {
    if (brain.datatype != DT_UINT8_CODE) throw std::invalid_argument("the brain template must hold 8-bit voxels");
    const auto* voxels = static_cast<const uint8_t*>(brain.data);
    std::array<int64_t, 256> histogram{};
    for (int64_t v = 0; v < brain.nvox; ++v) ++histogram[voxels[v]];
    const int64_t inside = brain.nvox - histogram[0];
    if (inside == 0) throw std::invalid_argument("the brain template holds no brain voxel");
    const int low = Percentile(histogram, inside, 0.01);
    // At least low + 1, so the ramp below never divides by zero, even when all brain voxels share
    // one value.
    const int high = std::max(Percentile(histogram, inside, 0.90), low + 1);

    std::array<uint8_t, 256> opacityOf{};
    for (int value = 1; value < 256; ++value) {
        // With low 50 and high 150, value 100 gives t = 0.5 and opacity 128; values up to 50 give
        // 0.
        const double t = std::clamp(static_cast<double>(value - low) / (high - low), 0.0, 1.0);
        opacityOf[value] = static_cast<uint8_t>(std::lround(255.0 * t));
    }
    std::vector<uint8_t> opacity(static_cast<size_t>(brain.nvox));
    ParallelFor(brain.nvox, [&](int64_t begin, int64_t end) {
        for (int64_t v = begin; v < end; ++v) opacity[v] = opacityOf[voxels[v]];
    });
    return opacity;
}
