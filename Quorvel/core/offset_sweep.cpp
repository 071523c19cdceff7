#include "offset_sweep.h"

#include <algorithm>

std::vector<float> SweepOffsets(int radius) {
    std::vector<float> offsets;
    if (radius < 0) return offsets;
    for (float o = static_cast<float>(-radius); o <= static_cast<float>(radius); o = static_cast<float>(o + 0.1))
        offsets.push_back(o);
    return offsets;
}

OffsetSweep::OffsetSweep(int radius) : m_radius(radius), m_offsets(SweepOffsets(radius)) {
    m_squares.reserve(m_offsets.size());
    for (float o : m_offsets) m_squares.push_back(o * o);
    // The lattice spans 2R, so one axis reaches at most 2R + 2 voxel coordinates (the truncation of
    // (int)(v + 0.5) folds (-1.5, 0.5) onto 0, which only makes the span smaller).
    const size_t span = static_cast<size_t>(2 * std::max(radius, 0) + 3);
    for (Axis& axis : m_axis) {
        axis.minSq.resize(span);
        axis.maxSq.resize(span);
    }
}

bool OffsetSweep::Cover(float c, int dim, Axis& axis, int origin) const {
    axis.count = 0;
    int last = 0;
    for (size_t n = 0; n < m_offsets.size(); ++n) {
        // The literal sweep's voxel coordinate: the float sum, then + 0.5 in double, truncated.
        const int v = static_cast<int>(static_cast<double>(c + m_offsets[n]) + 0.5) - origin;
        if (v < 0 || v >= dim) continue;
        const float sq = m_squares[n];
        if (axis.count == 0) {
            axis.first = last = v;
            axis.count = 1;
            axis.minSq[0] = axis.maxSq[0] = sq;
            continue;
        }
        // v never decreases along the lattice and grows by at most 1 per 0.1 step.
        if (v != last) {
            if (static_cast<size_t>(axis.count) == axis.minSq.size()) break;
            last = v;
            const int slot = axis.count++;
            axis.minSq[static_cast<size_t>(slot)] = axis.maxSq[static_cast<size_t>(slot)] = sq;
            continue;
        }
        const size_t slot = static_cast<size_t>(axis.count - 1);
        axis.minSq[slot] = std::min(axis.minSq[slot], sq);
        axis.maxSq[slot] = std::max(axis.maxSq[slot], sq);
    }
    return axis.count > 0;
}

OffsetSweep::Reach OffsetSweep::ReachOf(float cx, float cy, float cz, const VolumeView& view) const {
    Reach reach;
    const float centre[3] = {cx, cy, cz};
    const int dims[3] = {view.nx, view.ny, view.nz};
    const int origins[3] = {0, 0, view.zOrigin};
    for (int a = 0; a < 3; ++a) {
        Axis& axis = reach.axis[a];
        axis.minSq.resize(m_axis[a].minSq.size());
        axis.maxSq.resize(m_axis[a].maxSq.size());
        if (!Cover(centre[a], dims[a], axis, origins[a])) return Reach{};
        axis.minSq.resize(static_cast<size_t>(axis.count));
        axis.maxSq.resize(static_cast<size_t>(axis.count));
    }
    return reach;
}
