/*
 * Places the regions with a node value above 0 on a plane by sorting them once per axis and
 * walking each order with small or large steps. The positions are overwritten in place, so each
 * call needs the original coordinates; a second call on the same array would sort by the laid-out
 * ones.
 */
#include "slice_networks/zoomed_network_layout.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

int16_t& Coordinate(BACOORdPAR& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

}  // namespace

ZoomedSteps ZoomedStepsFor(int count) {
    if (count >= 36) return ZoomedSteps{10, 20};
    if (count >= 21) return ZoomedSteps{20, 50};
    return ZoomedSteps{30, 80};
}

void ExchangeSortByAxis(std::vector<int>& list, const BACOORdPAR* positions, int axis) {
    const size_t count = list.size();
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j) {
            BACOORdPAR a = positions[list[i]], b = positions[list[j]];
            if (Coordinate(b, axis) < Coordinate(a, axis)) std::swap(list[i], list[j]);
        }
}

ZoomedLayout LayOutZoomedNetwork(BACOORdPAR* positions, int n, const float* slice) {
    ZoomedLayout layout;
    layout.selected.assign(static_cast<size_t>(n > 0 ? n : 0) + 1, 0);
    auto entry = [&](int region, int column) { return slice[static_cast<size_t>(region - 1) * n + column]; };
    for (int r = 1; r <= n; ++r)
        if (entry(r, 0) > 0.0f) {
            layout.regions.push_back(r);
            layout.selected[static_cast<size_t>(r)] = 1;
        }
    // The code below reads the list's first and last elements, so an empty list must leave here.
    if (layout.regions.empty()) return layout;

    const ZoomedSteps steps = ZoomedStepsFor(static_cast<int>(layout.regions.size()));
    // Only this copy is reordered; layout.regions stays ascending. The copy carries over between
    // axes, so the y sort starts from the x order, which influences its ties.
    std::vector<int> list = layout.regions;
    // x, then y from the workbook's values (each sort reads the axis not yet laid out), then z.
    const int first[3] = {20, 20, ZoomedLayout::kCentreZ};
    for (int axis = 0; axis < 3; ++axis) {
        ExchangeSortByAxis(list, positions, axis);
        Coordinate(positions[list[0]], axis) = static_cast<int16_t>(first[axis]);
        for (size_t i = 1; i < list.size(); ++i) {
            const int p = list[i - 1], q = list[i];
            // With 10 regions, p = 3 at 20 and q = 5, a value above 0 in region 3's column 4 puts
            // region 5 at 20 + 80 = 100, otherwise at 50.
            const int step = axis == 2 ? 0 : entry(p, q - 1) > 0.0f ? steps.large : steps.small;
            Coordinate(positions[q], axis) = static_cast<int16_t>(Coordinate(positions[p], axis) + step);
        }
        if (axis == 0) layout.width = Coordinate(positions[list.back()], 0) + 30;
        if (axis == 1) layout.height = Coordinate(positions[list.back()], 1) + 20;
    }
    return layout;
}
