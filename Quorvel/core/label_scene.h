#pragma once
// The work volumes of the atlas views: one int16 label per voxel and, where a view shades by
// distance, float distance volumes on the same grid, all zero at the start of a rendering. Every
// write goes through View() and is recorded (WrittenVoxels), so the casts and the line scans visit
// only the written rows, and the next rendering on the same grid zeroes only those rows instead of
// taking fresh volumes. The volumes are anonymous memory maps, whose pages the system fills with
// zeros when first touched, so a rendering pays for the voxels it draws, not for the whole grid.

#include "core/ray_casting.h"
#include "core/render_volumes.h"

#include <cstdint>
#include <memory>
#include <vector>

class LabelScene {
public:
    // Makes the volumes nx x ny x nz (labels and at least `distanceVolumes` float volumes), all zero:
    // a scene already on that grid zeroes what was written since, others are made anew. False when
    // the memory cannot be had; the scene is then empty.
    bool Prepare(int nx, int ny, int nz, int distanceVolumes = 0);

    // Labels and distance volume k (none for k < 0), recording every write.
    VolumeView View(int distanceVolume = -1);

    const int16_t* Labels() const { return m_labels ? static_cast<const int16_t*>(m_labels->Data()) : nullptr; }
    const float* Distance(int k) const { return static_cast<const float*>(m_distances[static_cast<size_t>(k)]->Data()); }
    const WrittenVoxels& Written() const { return m_written; }
    int Nx() const { return m_nx; }
    int Ny() const { return m_ny; }
    int Nz() const { return m_nz; }

private:
    // A zero-filled block of `bytes` bytes, unmapped when dropped.
    class ZeroPages {
    public:
        explicit ZeroPages(size_t bytes);
        ~ZeroPages();
        ZeroPages(const ZeroPages&) = delete;
        ZeroPages& operator=(const ZeroPages&) = delete;
        void* Data() const { return m_data; }

    private:
        void* m_data = nullptr;
        size_t m_bytes = 0;
    };
    std::unique_ptr<ZeroPages> m_labels;
    std::vector<std::unique_ptr<ZeroPages>> m_distances;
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
