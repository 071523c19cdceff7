#pragma once
// Where a rendering has written into its work volumes since they were last cleared: the box around
// every written voxel and, for every row of voxels along x (one row per y, z), the run from its
// lowest to its highest written x. A long oblique tube fills a small part of its bounding box, so
// the casts visit and the clears zero only these runs instead of the whole box.

#include "parallel_for.h"
#include "thread_budget.h"
#include "voxel_box.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

// Inclusive run of x; empty when lo > hi.
struct XRun {
    int lo = INT_MAX;
    int hi = INT_MIN;
    bool Empty() const { return lo > hi; }
};

class WrittenVoxels {
public:
    // Sizes the row table for a grid of ny x nz rows, all empty.
    void Reset(int ny, int nz) {
        m_ny = std::max(ny, 0);
        m_rows.assign(static_cast<size_t>(m_ny) * static_cast<size_t>(std::max(nz, 0)), XRun());
        m_box = VoxelBox();
    }

    void Add(int x, int y, int z) {
        m_box.Add(x, y, z);
        XRun& run = m_rows[static_cast<size_t>(y) + static_cast<size_t>(m_ny) * static_cast<size_t>(z)];
        run.lo = x < run.lo ? x : run.lo;
        run.hi = x > run.hi ? x : run.hi;
    }

    const VoxelBox& Box() const { return m_box; }
    bool Empty() const { return m_box.Empty(); }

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
        if (m_box.Empty()) return;
        const VoxelBox box = m_box;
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
        m_box = VoxelBox();
    }

private:
    std::vector<XRun> m_rows;
    int m_ny = 0;
    VoxelBox m_box;
};

