#pragma once
// Exact fast form of the sub-voxel offset sweep the tubes and arrowheads are drawn with.
//
// The literal sweep visits, around a centre C, every offset (ox, oy, oz) of the lattice
// -R, -R + 0.1, ... <= R (accumulated in single precision) and writes voxel
// ((int)(Cx + ox + 0.5), ...) depending on d = sqrtf(ox*ox + oy*oy + oz*oz): (20 R + 1)^3 offsets per
// centre. The lattice is the same on each axis and the voxel coordinate of an axis depends only on
// that axis's offset, so the offsets reaching one voxel form a box (a run of lattice indexes per
// axis). Over such a box the extreme values of d are sqrtf of the sums of the per-axis extreme squares,
// because single-precision addition and sqrtf are monotone in each argument. A sweep that writes a
// voxel when some d in it passes a test (d > R, d <= R, d < T) and keeps the smallest d therefore
// writes exactly what the literal sweep writes, from (2 R + 2)^3 voxels instead of (20 R + 1)^3
// offsets per centre.

#include "render_volumes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// The lattice -R, -R + 0.1, ... while <= R, each step rounded to single precision as a float loop
// variable stepped by 0.1 is.
std::vector<float> SweepOffsets(int radius);

class OffsetSweep {
public:
    explicit OffsetSweep(int radius);

    int Radius() const { return m_radius; }

    // Calls fn(x, y, z, dMin, dMax) for every voxel inside the view's grid that some offset around
    // the centre reaches, with the smallest and largest d of those offsets.
    template <class Fn>
    void ForEachVoxel(float cx, float cy, float cz, const VolumeView& view, Fn&& fn) {
        ForEachVoxelInSlices(cx, cy, cz, view, 0, view.nz, fn);
    }

    // The same for the voxels of slices zBegin <= z < zEnd only.
    template <class Fn>
    void ForEachVoxelInSlices(float cx, float cy, float cz, const VolumeView& view, int zBegin, int zEnd, Fn&& fn) {
        if (!Cover(cz, view.nz, m_axis[2], view.zOrigin)) return;
        const Axis& az = m_axis[2];
        const int kBegin = std::max(0, zBegin - az.first), kEnd = std::min(az.count, zEnd - az.first);
        if (kBegin >= kEnd || !Cover(cx, view.nx, m_axis[0]) || !Cover(cy, view.ny, m_axis[1])) return;
        const Axis& ax = m_axis[0];
        const Axis& ay = m_axis[1];
        for (int k = kBegin; k < kEnd; ++k) {
            for (int j = 0; j < ay.count; ++j) {
                const float minXY0 = ay.minSq[j];
                const float maxXY0 = ay.maxSq[j];
                for (int i = 0; i < ax.count; ++i) {
                    // Same association as the literal ox*ox + oy*oy + oz*oz.
                    const float dMin = std::sqrt((ax.minSq[i] + minXY0) + az.minSq[k]);
                    const float dMax = std::sqrt((ax.maxSq[i] + maxXY0) + az.maxSq[k]);
                    fn(ax.first + i, ay.first + j, az.first + k, dMin, dMax);
                }
            }
        }
    }

    // The same a row of voxels along x at a time, for sweeps that decide on squared distances:
    // fn(y, z, xFirst, count, xMinSq, xMaxSq, yMinSq, yMaxSq, zMinSq, zMaxSq) for every row of
    // reached voxels inside the grid, with the per-axis extreme squares (voxel xFirst + i has
    // xMinSq[i] and xMaxSq[i]). dMin of a voxel is sqrtf((xMinSq[i] + yMinSq) + zMinSq), dMax
    // likewise: the association of ForEachVoxel.
    template <class Fn>
    void ForEachRowInSlices(float cx, float cy, float cz, const VolumeView& view, int zBegin, int zEnd, Fn&& fn) {
        if (!Cover(cz, view.nz, m_axis[2], view.zOrigin)) return;
        const Axis& az = m_axis[2];
        const int kBegin = std::max(0, zBegin - az.first), kEnd = std::min(az.count, zEnd - az.first);
        if (kBegin >= kEnd || !Cover(cx, view.nx, m_axis[0]) || !Cover(cy, view.ny, m_axis[1])) return;
        const Axis& ax = m_axis[0];
        const Axis& ay = m_axis[1];
        for (int k = kBegin; k < kEnd; ++k)
            for (int j = 0; j < ay.count; ++j)
                fn(ay.first + j, az.first + k, ax.first, ax.count, ax.minSq.data(), ax.maxSq.data(), ay.minSq[j],
                   ay.maxSq[j], az.minSq[k], az.maxSq[k]);
    }

    // The voxel coordinates one axis of the lattice reaches from a centre coordinate, inside the
    // grid: first .. first + count - 1, each with the smallest and largest square of the offsets
    // reaching it.
    struct Axis {
        int first = 0;
        int count = 0;
        std::vector<float> minSq;
        std::vector<float> maxSq;
    };
    // What the offsets around one centre reach, axis by axis (x, y, z); empty when some axis reaches
    // nothing inside the grid. A sweep that visits one slice at a time for many centres keeps these
    // instead of covering each centre again for every slice.
    struct Reach {
        Axis axis[3];
        bool Empty() const { return axis[0].count == 0 || axis[1].count == 0 || axis[2].count == 0; }
    };
    Reach ReachOf(float cx, float cy, float cz, const VolumeView& view) const;

private:
    // The voxels of one axis reached from centre coordinate c, less `origin`, clipped to [0, dim).
    // False if none.
    bool Cover(float c, int dim, Axis& axis, int origin = 0) const;

    int m_radius;
    std::vector<float> m_offsets;
    std::vector<float> m_squares;
    Axis m_axis[3];
};
