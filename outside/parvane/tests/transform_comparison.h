#pragma once
// Comparing an image operation's result with a float64 reference that nibabel or scipy wrote
// (testdata/parvane/transform_reference.py), voxel by voxel, in real (scaled) values.

#include "analysis/grid_sampling.h"
#include "test_support.h"
#include "velmoran_common/voxel_values.h"

#include <cmath>
#include <sstream>

namespace parvane_test {

inline const std::string kMricron = "/usr/share/mricron/templates/";
inline const std::string kNibabelData = "/usr/lib/python3/dist-packages/nibabel/tests/data/";

struct Comparison {
    int64_t compared = 0;
    int64_t skipped = 0;     // near a rounding tie or the grid's edge
    int64_t mismatches = 0;
    int64_t nonZero = 0;     // reference voxels that are not 0, so a comparison of zeros is noticed
    std::string firstMismatch;
};

// exact: order 0 (values equal). Otherwise order 1: an integer result equals the reference rounded
// half away from zero (voxels within 1e-4 of a half skipped), a float one is within 1e-4 (relative
// above 1). channel >= 0 reads one colour channel of an RGB24 result. ties (may be null) marks the
// voxels to skip.
inline Comparison CompareWithReference(const nifti_image& ours, const nifti_image& reference, const nifti_image* ties,
                                       bool exact, int channel = -1) {
    Comparison c;
    const int64_t voxels3 = static_cast<int64_t>(reference.nx) * reference.ny * reference.nz;
    const bool integer = ours.datatype != DT_FLOAT32_CODE && ours.datatype != DT_FLOAT64_CODE;
    const double slope = ScalingOf(ours).slope, inter = ScalingOf(ours).intercept;
    for (int64_t v = 0; v < reference.nvox; ++v) {
        const double want = parvane::StoredVoxel(reference.data, reference.datatype, v);
        if (want != 0.0) ++c.nonZero;
        if (ties != nullptr && static_cast<const uint8_t*>(ties->data)[v % voxels3] != 0) {
            ++c.skipped;
            continue;
        }
        const double stored = channel >= 0 ? static_cast<const uint8_t*>(ours.data)[3 * v + channel]
                                           : parvane::StoredVoxel(ours.data, ours.datatype, v);
        const double got = stored * slope + inter;
        bool same;
        if (exact) {
            same = got == want;
        } else if (integer) {
            const double fraction = std::fabs(want) - std::floor(std::fabs(want));
            if (std::fabs(fraction - 0.5) < 1e-4) {
                ++c.skipped;
                continue;
            }
            same = got == std::round(want);
        } else {
            same = std::fabs(got - want) <= 1e-4 * std::max(1.0, std::fabs(want));
        }
        ++c.compared;
        if (!same && c.mismatches++ == 0) {
            std::ostringstream text;
            text << "voxel " << v << ": got " << got << ", reference " << want;
            c.firstMismatch = text.str();
        }
    }
    return c;
}

}  // namespace parvane_test
