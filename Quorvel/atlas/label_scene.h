#pragma once
// The work volumes of the atlas views: one int16 label per voxel and, where a view shades by
// distance, float distance volumes on the same grid, all zero at the start of a rendering and freed
// at its end. They are taken from calloc, whose large blocks are pages the system maps only when
// first written, so a rendering pays for the voxels it draws, not for the whole volume. Every write
// goes through View() and is recorded (WrittenVoxels), so the casts and the line scans visit only
// the written rows.

#include "core/ray_casting.h"
#include "core/render_volumes.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

class LabelScene {
public:
    // Makes the volumes nx x ny x nz (labels and `distanceVolumes` float volumes), all zero. False
    // when the memory cannot be had; the scene is then empty.
    bool Allocate(int nx, int ny, int nz, int distanceVolumes = 0);

    // Labels and distance volume k (none for k < 0), recording every write.
    VolumeView View(int distanceVolume = -1);

    const int16_t* Labels() const { return m_labels.get(); }
    const float* Distance(int k) const { return m_distances[static_cast<size_t>(k)].get(); }
    const WrittenVoxels& Written() const { return m_written; }
    int Nx() const { return m_nx; }
    int Ny() const { return m_ny; }
    int Nz() const { return m_nz; }

private:
    struct FreeMemory {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<int16_t[], FreeMemory> m_labels;
    std::vector<std::unique_ptr<float[], FreeMemory>> m_distances;
    WrittenVoxels m_written;
    int m_nx = 0, m_ny = 0, m_nz = 0;
};

// How the line paint of a view looks for line voxels: along `axis` (0 x, 1 y, 2 z), from index 0 up
// (ascending) or from the last index down.
struct LineScan {
    int axis = 2;
    bool ascending = true;
};

// For every ray of the view that the network cast visits (its two pixel coordinates' voxel indexes
// u, v at most the grid size - 2), the label of the first voxel along the scan whose label lies in
// lowest..highest, at the ray's pixel of a width x height image; 0 where none. The scan runs along
// x, or along y or z with x across the pixel rows (the views of the atlas renderers). Rows of
// pixels are found on all cores.
std::vector<int16_t> FirstLabelPerPixel(const LabelScene& scene, const RayView& pixelOf, const LineScan& scan,
                                        int16_t lowest, int16_t highest, int width, int height);
