#include "connectivity/tissue_map_scale.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "velmoran_common/parallel_for.h"

namespace tavelon {

namespace {

constexpr double kLargestProbability = 1.5;
constexpr double kLargestByte = 255.0;

// The lowest and highest of a map's numbers: NaN takes no part, an infinity does (so a map holding
// +inf is refused, not counted), which sets it apart from the finite ValueRange of voxel_values.h.
struct NumberSpan {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    void Take(double v) {
        if (std::isnan(v)) return;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    void Take(const NumberSpan& other) {
        lowest = std::min(lowest, other.lowest);
        highest = std::max(highest, other.highest);
    }
};

// The range of the map's real values (the map reads them scaled), block by block on all cores.
NumberSpan RangeOf(const LabelVolume& map) {
    constexpr int64_t kVoxelsPerBlock = 1 << 18;
    const int64_t voxels = map.voxelCount();
    const int64_t blocks = std::max<int64_t>(1, (voxels + kVoxelsPerBlock - 1) / kVoxelsPerBlock);
    std::vector<NumberSpan> ranges(static_cast<size_t>(blocks));
    ParallelFor(blocks, [&](int64_t begin, int64_t end) {
        for (int64_t b = begin; b < end; ++b)
            map.VisitValues(voxels * b / blocks, voxels * (b + 1) / blocks, [&](int64_t, double value) {
                ranges[static_cast<size_t>(b)].Take(value);
            });
    }, 1);
    NumberSpan range;
    for (const NumberSpan& r : ranges) range.Take(r);
    return range;
}

std::string Number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace

TissueMapScale JudgeTissueMapScale(const LabelVolume& map, int datatype, const VoxelScaling& scaling,
                                   const std::string& fileName) {
    const NumberSpan range = RangeOf(map);
    TissueMapScale scale;
    if (range.highest <= kLargestProbability) {
        scale.fullScale = 1.0;  // also a map of no number at all: nothing in it is tissue
    } else if (range.highest <= kLargestByte) {
        scale.fullScale = 255.0;
    } else {
        const bool scaled = !IsUnscaled(scaling);
        const std::string named = fileName.empty() ? std::string() : fileName + " ";
        scale.refusal = "The tissue map " + named + "holds " + DatatypeName(datatype) + " values " +
                        (scaled ? "that its scaling makes " : "from ") + Number(range.lowest) + " to " +
                        Number(range.highest) +
                        ", neither probabilities (0 to 1) nor bytes (0 to 255); no region volumes were counted.";
        return scale;
    }
    scale.threshold = scale.fullScale * (85.0 / 255.0 + 1e-6);
    return scale;
}

}  // namespace tavelon
