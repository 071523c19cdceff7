/*
 * Counts, in parallel over ranges of voxels, where a regressed volume is not finite though its
 * input is, and words the count as a reason naming the input's file, or as an empty string for
 * none.
 */
#include "batch/FiniteOutputCheck.h"

#include "core/SubjectInputs.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <atomic>
#include <cmath>

std::string NonFiniteOutputProblem(const nifti_image& input, const nifti_image& output) {
    const int64_t voxels = static_cast<int64_t>(output.nx) * output.ny * output.nz;
    // An integer input is finite everywhere: only the output is read.
    const bool integerInput = input.datatype != DT_FLOAT32_CODE && input.datatype != DT_FLOAT64_CODE;
    std::atomic<int64_t> count{0};
    ParallelFor(
        voxels,
        [&](int64_t begin, int64_t end) {
            constexpr int64_t kChunk = 4096;
            float in[kChunk], out[kChunk];
            int64_t found = 0;
            for (int64_t first = begin; first < end; first += kChunk) {
                // The last piece may be shorter: a range of 10000 voxels is taken as 4096, 4096
                // and 1808.
                const int64_t n = std::min(kChunk, end - first);
                if (!VoxelsAsFloat(output, first, n, out)) return;
                if (integerInput) {
                    for (int64_t i = 0; i < n; ++i) found += std::isfinite(out[i]) ? 0 : 1;
                    continue;
                }
                if (!VoxelsAsFloat(input, first, n, in)) return;
                // A voxel already NaN or infinite in the input is not held against the regression.
                for (int64_t i = 0; i < n; ++i) found += !std::isfinite(out[i]) && std::isfinite(in[i]) ? 1 : 0;
            }
            // Added once per range, not per voxel, so the threads seldom contend for the shared
            // counter.
            count += found;
        },
        1 << 16);
    if (count == 0) return {};
    return "regressing " + ImageFileOf(input).filename().string() + " gave " + Counted(count.load(), "voxel") +
           (count == 1 ? " that is not a finite number where the volume's is"
                       : " that are not finite numbers where the volume's are");
}
