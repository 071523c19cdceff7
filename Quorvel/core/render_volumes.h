#pragma once
// The three work volumes a rendering rasterises its balls, tubes, lines and arrowheads into, on one
// grid (voxel (x, y, z) at x + X y + X Y z):
//   labels   int16  what a voxel belongs to (ball, tube core, sleeve, line, region ball ...)
//   distance float  distance of the voxel from its tube's axis or its ball's centre
//   radius   uint8  the radius the cell shaders use for the voxel
// Every write goes through VolumeView, which clips to the grid and records the written voxels
// (WrittenVoxels), so a cast or a clear can keep to them.

#include "voxel_box.h"
#include "written_voxels.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

// Raw pointers to the three volumes of one grid. Any of the three pointers may be null when a
// rasteriser does not need it (the small arrowhead writes no radius). `written`, when set, records
// every write.
struct VolumeView {
    int16_t* labels = nullptr;
    float* distance = nullptr;
    uint8_t* radius = nullptr;
    int nx = 0, ny = 0, nz = 0;
    WrittenVoxels* written = nullptr;
    // For volumes that hold only the slab of a larger grid's slices zOrigin .. zOrigin + nz - 1: the
    // sub-voxel sweeps (OffsetSweep: tubes, arrowheads from above) take their centres in the grid's
    // coordinates and round them there, so the slab receives exactly the voxels the whole grid
    // would; every other writer takes slab coordinates.
    int zOrigin = 0;

    bool Inside(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < nx && y < ny && z < nz;
    }
    int64_t Index(int x, int y, int z) const {
        return x + static_cast<int64_t>(nx) * (y + static_cast<int64_t>(ny) * z);
    }
    void Touch(int x, int y, int z) const {
        if (written) written->Add(x, y, z);
    }
};

// Owns the three volumes of one grid, zero-filled. Clear() zeroes only the runs written since the
// last clear, which is all that can be non-zero. The volumes are taken from calloc, which hands
// large blocks out as pages the system zeroes when first touched, so a rendering on a large grid
// pays for the voxels it draws rather than for the whole grid.
class RenderVolumes {
public:
    RenderVolumes() = default;
    RenderVolumes(int nx, int ny, int nz) { Resize(nx, ny, nz); }

    // Makes the volumes nx x ny x nz and all zero.
    void Resize(int nx, int ny, int nz);
    // Zeroes what was written since the last Resize or Clear.
    void Clear();

    VolumeView View() {
        return VolumeView{m_labels.get(), m_distance.get(), m_radius.get(), m_nx, m_ny, m_nz, &m_written};
    }
    const int16_t* Labels() const { return m_labels.get(); }
    const float* Distance() const { return m_distance.get(); }
    const uint8_t* Radius() const { return m_radius.get(); }
    int Nx() const { return m_nx; }
    int Ny() const { return m_ny; }
    int Nz() const { return m_nz; }
    // Box of every voxel written since the last clear (empty if none).
    VoxelBox Touched() const { return m_written.Box(); }
    // The voxels written since the last clear, row by row.
    const WrittenVoxels& Written() const { return m_written; }

private:
    struct FreeBlock {
        void operator()(void* block) const { std::free(block); }
    };
    template <class T>
    using Block = std::unique_ptr<T[], FreeBlock>;
    Block<int16_t> m_labels;
    Block<float> m_distance;
    Block<uint8_t> m_radius;
    int m_nx = 0, m_ny = 0, m_nz = 0;
    WrittenVoxels m_written;
};
