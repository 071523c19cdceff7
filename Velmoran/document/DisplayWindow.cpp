/*
 * Samples the first volume of an image for its value range and the percentiles of its non-zero
 * values, then turns the viewer's two settings into a window. GreyLevelsOf does the costly
 * reading; the two window functions are plain arithmetic on its result and can run at every mouse
 * step. An image that gives no usable levels leaves `valid` false, and LibraryWindowFor then
 * passes the settings through.
 */
#include "document/DisplayWindow.h"

#include "velmoran_common/nifti_image.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The slice library reads every n-th voxel so that at most this many are read; the levels use the
// same sample so that the library's range and ours agree exactly.
constexpr int64_t kRangeSample = 65536;

template <class Fn>
bool ForEachSampled(const nifti_image* image, int64_t voxels, Fn&& fn) {
    // Rounded up, so the sample stays within the limit: 65536 voxels give step 1, 100000 give step
    // 2 and 50000 reads.
    const int64_t step = (voxels + kRangeSample - 1) / kRangeSample;
    // Values, as the slice library's window reads them: stored x slope + intercept.
    const VoxelScaling scaling = ScalingOf(*image);
    auto run = [&](const auto* values) {
        for (int64_t n = 0; n < voxels; n += step)
            fn(static_cast<double>(values[n]) * scaling.slope + scaling.intercept);
    };
    const void* data = image->data;
    switch (image->datatype) {
    case 2: run(static_cast<const uint8_t*>(data)); return true;
    case 4: run(static_cast<const int16_t*>(data)); return true;
    case 8: run(static_cast<const int32_t*>(data)); return true;
    case 16: run(static_cast<const float*>(data)); return true;
    case 64: run(static_cast<const double*>(data)); return true;
    case 256: run(static_cast<const int8_t*>(data)); return true;
    case 512: run(static_cast<const uint16_t*>(data)); return true;
    case 768: run(static_cast<const uint32_t*>(data)); return true;
    case 1024: run(static_cast<const int64_t*>(data)); return true;
    case 1280: run(static_cast<const uint64_t*>(data)); return true;
    default: return false;
    }
}

// Reorders `values`, which does no harm to later calls since each makes its own selection. The
// list must not be empty, or size() - 1 wraps round.
double Percentile(std::vector<double>& values, double fraction) {
    const size_t n = static_cast<size_t>(std::floor(fraction * static_cast<double>(values.size() - 1)));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n), values.end());
    return values[n];
}

}  // namespace

ImageGreyLevels GreyLevelsOf(const nifti_image* image) {
    ImageGreyLevels levels;
    if (image == nullptr || image->data == nullptr || image->nx <= 0 || image->ny <= 0 || image->nz <= 0)
        return levels;
    const int64_t voxels = static_cast<int64_t>(image->nx) * image->ny * image->nz;
    // The sampling trusts this count, so an image that claims more voxels than it holds is turned
    // away first.
    if (voxels > image->nvox) return levels;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    std::vector<double> nonZero;
    const bool grey = ForEachSampled(image, voxels, [&](double v) {
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        if (v != 0.0) nonZero.push_back(v);
    });
    // Without a finite value lo stays +infinity and hi -infinity, so the negated test catches that
    // as well as a constant image.
    if (!grey || !(lo < hi) || nonZero.empty()) return levels;
    levels.sampleMin = lo;
    levels.sampleMax = hi;
    levels.low = Percentile(nonZero, 0.01);
    levels.median = Percentile(nonZero, 0.50);
    levels.high = Percentile(nonZero, 0.99);
    // A mask of 0 and 1 has low = high = 1 among its non-zero values; it gets 0 to 1 with the
    // median at 0.5.
    if (!(levels.low < levels.high)) {  // a mask or a nearly constant image: use the whole range
        levels.low = lo;
        levels.high = hi;
        levels.median = 0.5 * (lo + hi);
    }
    levels.valid = true;
    return levels;
}

// With low 100, median 300 and high 500, the settings 300 and 516 give width 300 and centre 300 +
// 16 * 400 / 32 = 500.
ValueWindow ValueWindowFor(const ImageGreyLevels& levels, int first, int second) {
    const double useful = levels.high - levels.low;
    return ValueWindow{first * useful / 400.0, levels.median + (second - 500) * useful / 32.0};
}

LibraryWindow LibraryWindowFor(const ImageGreyLevels& levels, int first, int second) {
    if (!levels.valid) return LibraryWindow{first, second};
    const ValueWindow window = ValueWindowFor(levels, first, second);
    // Valid levels guarantee sampleMax > sampleMin, so this cannot divide by zero. For a range of
    // 0 to 2000 the factor is 0.5, and a width of 300 becomes 150.
    const double perMille = 1000.0 / (levels.sampleMax - levels.sampleMin);
    auto toInt = [](double v) { return static_cast<int>(std::clamp(std::lround(v), -1000000L, 1000000L)); };
    return LibraryWindow{toInt(window.width * perMille), toInt((window.centre - levels.sampleMin) * perMille)};
}
