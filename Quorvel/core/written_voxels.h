#pragma once
// Where a rendering has written into its work volumes since they were last cleared: for every row
// of voxels along x (one row per y, z) the run from its lowest to its highest written x, and for
// every slice z the extent of its written x and y, from which the box around all written voxels
// follows. A long oblique tube fills a small part of its bounding box, so the casts visit and the
// clears zero only these runs instead of the whole box.
//
// Everything recorded for a voxel belongs to its slice z, so threads that write disjoint sets of
// slices may record at the same time.

#include "thread_budget.h"
#include "velmoran_common/parallel_for.h"
#include "voxel_box.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

// Inclusive run of indexes (x along a row, or x or y within a slice); empty when lo > hi.
struct XRun {
    int lo = INT_MAX;
    int hi = INT_MIN;
    bool Empty() const { return lo > hi; }
};

class WrittenVoxels {
public:
    // Sizes the tables for a grid of ny x nz rows, all empty.
    void Reset(int ny, int nz) {
        m_ny = std::max(ny, 0);
        m_rows.assign(static_cast<size_t>(m_ny) * static_cast<size_t>(std::max(nz, 0)), XRun());
        m_slices.assign(static_cast<size_t>(std::max(nz, 0)), SliceExtent());
    }

    void Add(int x, int y, int z) {
        XRun& run = m_rows[static_cast<size_t>(y) + static_cast<size_t>(m_ny) * static_cast<size_t>(z)];
        run.lo = std::min(run.lo, x), run.hi = std::max(run.hi, x);
        SliceExtent& slice = m_slices[static_cast<size_t>(z)];
        slice.x.lo = std::min(slice.x.lo, x), slice.x.hi = std::max(slice.x.hi, x);
        slice.y.lo = std::min(slice.y.lo, y), slice.y.hi = std::max(slice.y.hi, y);
    }

    // The box around every written voxel (empty if none).
    VoxelBox Box() const {
        VoxelBox box;
        for (size_t z = 0; z < m_slices.size(); ++z) {
            const SliceExtent& slice = m_slices[z];
            if (slice.y.Empty()) continue;
            VoxelBox part;
            part.lo[0] = slice.x.lo, part.lo[1] = slice.y.lo, part.lo[2] = static_cast<int>(z);
            part.hi[0] = slice.x.hi, part.hi[1] = slice.y.hi, part.hi[2] = static_cast<int>(z);
            box.AddBox(part);
        }
        return box;
    }
    bool Empty() const { return Box().Empty(); }

    // The written run of row (y, z), which must lie in the grid.
    XRun Row(int y, int z) const {
        return m_rows[static_cast<size_t>(y) + static_cast<size_t>(m_ny) * static_cast<size_t>(z)];
    }

    // The origins x of the cells in row (y, z) whose 8 corners may all be written: x and x + 1 in
    // the runs of rows (y, z), (y + 1, z), (y, z + 1) and (y + 1, z + 1). y + 1 and z + 1 must lie
    // in the grid.
    XRun CellRun(int y, int z) const {
        const size_t i = static_cast<size_t>(y) + static_cast<size_t>(m_ny) * static_cast<size_t>(z);
        const size_t up = static_cast<size_t>(m_ny);
        const XRun& a = m_rows[i];
        const XRun& b = m_rows[i + 1];
        const XRun& c = m_rows[i + up];
        const XRun& d = m_rows[i + up + 1];
        XRun run;
        run.lo = std::max(std::max(a.lo, b.lo), std::max(c.lo, d.lo));
        run.hi = std::min(std::min(a.hi, b.hi), std::min(c.hi, d.hi));
        if (run.Empty()) return XRun();
        --run.hi;  // the cell's x + 1 corner must be written too
        return run;
    }

    // Calls fn(y, z, run) for every row of the box with a written run (rows may be visited on
    // several threads, as many as the runs' voxels are worth; each row once), then forgets
    // everything.
    template <class Fn>
    void ForEachRunThenForget(Fn&& fn) {
        const VoxelBox box = Box();
        if (box.Empty()) return;
        const int rowsPerSlice = box.hi[1] - box.lo[1] + 1;
        const int64_t rows = static_cast<int64_t>(rowsPerSlice) * (box.hi[2] - box.lo[2] + 1);
        int64_t voxels = 0;
        for (int z = box.lo[2]; z <= box.hi[2]; ++z)
            for (int y = box.lo[1]; y <= box.hi[1]; ++y) {
                const XRun& run = m_rows[static_cast<size_t>(y) + static_cast<size_t>(m_ny) * static_cast<size_t>(z)];
                if (!run.Empty()) voxels += run.hi - run.lo + 1;
            }
        ParallelFor(rows, [&](int64_t begin, int64_t end) {
            for (int64_t r = begin; r < end; ++r) {
                const int y = box.lo[1] + static_cast<int>(r % rowsPerSlice);
                const int z = box.lo[2] + static_cast<int>(r / rowsPerSlice);
                XRun& run = m_rows[static_cast<size_t>(y) + static_cast<size_t>(m_ny) * static_cast<size_t>(z)];
                if (run.Empty()) continue;
                fn(y, z, run);
                run = XRun();
            }
        }, 0, nullptr, ThreadsForWork(voxels));
        for (int z = box.lo[2]; z <= box.hi[2]; ++z) m_slices[static_cast<size_t>(z)] = SliceExtent();
    }

private:
    struct SliceExtent {
        XRun x, y;
    };
    std::vector<XRun> m_rows;          // per row (y, z), at y + ny z
    std::vector<SliceExtent> m_slices;  // per slice z
    int m_ny = 0;
};

