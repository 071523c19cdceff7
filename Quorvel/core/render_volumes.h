#pragma once
// The three work volumes a rendering rasterises its balls, tubes, lines and arrowheads into, on one
// grid (voxel (x, y, z) at x + X y + X Y z):
//   labels   int16  what a voxel belongs to (ball, tube core, sleeve, line, region ball ...)
//   distance float  distance of the voxel from its tube's axis or its ball's centre
//   radius   uint8  the radius the cell shaders use for the voxel
// Every write goes through VolumeView, which clips to the grid and widens the box of written
// voxels, so a cast or a clear can stay inside that box.

#include <algorithm>
#include <cstdint>
#include <vector>

// Inclusive voxel box; empty when lo > hi in any axis.
struct VoxelBox {
    int lo[3] = {1, 1, 1};
    int hi[3] = {0, 0, 0};

    bool Empty() const { return lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]; }
    void Add(int x, int y, int z) {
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
        Add(other.lo[0], other.lo[1], other.lo[2]);
        Add(other.hi[0], other.hi[1], other.hi[2]);
    }
    static VoxelBox Whole(int nx, int ny, int nz) {
        VoxelBox box;
        box.lo[0] = box.lo[1] = box.lo[2] = 0;
        box.hi[0] = nx - 1, box.hi[1] = ny - 1, box.hi[2] = nz - 1;
        return box;
    }
};

// Raw pointers to the three volumes of one grid. Any of the three pointers may be null when a
// rasteriser does not need it (the small arrowhead writes no radius). `touched`, when set, is widened
// by every write.
struct VolumeView {
    int16_t* labels = nullptr;
    float* distance = nullptr;
    uint8_t* radius = nullptr;
    int nx = 0, ny = 0, nz = 0;
    VoxelBox* touched = nullptr;

    bool Inside(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < nx && y < ny && z < nz;
    }
    int64_t Index(int x, int y, int z) const {
        return x + static_cast<int64_t>(nx) * (y + static_cast<int64_t>(ny) * z);
    }
    void Touch(int x, int y, int z) const {
        if (touched) touched->Add(x, y, z);
    }
};

// Owns the three volumes of one grid, zero-filled. Clear() zeroes only the box written since the
// last clear, which is all that can be non-zero.
class RenderVolumes {
public:
    RenderVolumes() = default;
    RenderVolumes(int nx, int ny, int nz) { Resize(nx, ny, nz); }

    // Makes the volumes nx x ny x nz and all zero.
    void Resize(int nx, int ny, int nz);
    // Zeroes what was written since the last Resize or Clear.
    void Clear();

    VolumeView View() {
        return VolumeView{m_labels.data(), m_distance.data(), m_radius.data(), m_nx, m_ny, m_nz, &m_touched};
    }
    const int16_t* Labels() const { return m_labels.data(); }
    const float* Distance() const { return m_distance.data(); }
    const uint8_t* Radius() const { return m_radius.data(); }
    int Nx() const { return m_nx; }
    int Ny() const { return m_ny; }
    int Nz() const { return m_nz; }
    // Box of every voxel written since the last clear (empty if none).
    const VoxelBox& Touched() const { return m_touched; }

private:
    std::vector<int16_t> m_labels;
    std::vector<float> m_distance;
    std::vector<uint8_t> m_radius;
    int m_nx = 0, m_ny = 0, m_nz = 0;
    VoxelBox m_touched;
};
