/*
 * Grows a box voxel by voxel or box by box, so loops can run from lo to hi on each axis. The first
 * addition replaces the empty state instead of being merged with its placeholder corners.
 */
#pragma once
// An inclusive box of voxel coordinates.

#include <algorithm>

// Inclusive voxel box; empty when lo > hi in any axis.
struct VoxelBox {
    int lo[3] = {1, 1, 1};
    int hi[3] = {0, 0, 0};

    bool Empty() const { return lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]; }
    void Add(int x, int y, int z) {
        if (Empty()) {
            lo[0] = hi[0] = x, lo[1] = hi[1] = y, lo[2] = hi[2] = z;
            return;
        }
        lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
        lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
        lo[2] = std::min(lo[2], z), hi[2] = std::max(hi[2], z);
    }
    void AddBox(const VoxelBox& other) {
        if (other.Empty()) return;
        if (Empty()) {
            *this = other;
            return;
        }
        // Two opposite corners are enough because Add widens each axis separately: 2..6 joined
        // with 5..9 gives 2..9.
        Add(other.lo[0], other.lo[1], other.lo[2]);
        Add(other.hi[0], other.hi[1], other.hi[2]);
    }
    static VoxelBox Whole(int nx, int ny, int nz) {
        VoxelBox box;
        box.lo[0] = box.lo[1] = box.lo[2] = 0;
        // A size of 0 gives hi = -1 below lo = 0, so that grid's box is empty.
        box.hi[0] = nx - 1, box.hi[1] = ny - 1, box.hi[2] = nz - 1;
        return box;
    }
};
