#pragma once
// The MNI grids of the data root and nearest-neighbour resampling between them.
//
// The atlases are on the 1 mm grid 181 x 217 x 181 whose voxel (0, 0, 0) lies at world
// (-90, -126 + 1, -72 + 1) = (-90, -125, -71) mm. The coarser grids cover the same bounding box
// (-90..90, -126..90, -72..108 mm) with voxel (0, 0, 0) at (-90, -126, -72): 3 mm gives
// 61 x 73 x 61 voxels, 2 mm 91 x 109 x 91. All grids keep the atlases' orientation (x grows to the
// right, y to the front, z upwards), so world x < 0, the left hemisphere, is the low voxel x.

#include <array>

#include "owned_image.h"

struct MniGrid {
    std::array<int, 3> size;
    float voxelMillimetres;
    std::array<float, 3> originMillimetres;  // world position of voxel (0, 0, 0)
};

inline constexpr MniGrid kMni2mm{{91, 109, 91}, 2.0f, {-90.0f, -126.0f, -72.0f}};
inline constexpr MniGrid kMni3mm{{61, 73, 61}, 3.0f, {-90.0f, -126.0f, -72.0f}};

// A new zero-filled image on the grid, with the header fields of `like` (units, description,
// intents) and the given datatype; sform and qform both map voxels to MNI millimetres (code 4).
OwnedImage MakeGridImage(const nifti_image& like, const MniGrid& grid, int datatype);

// Voxel (i, j, k) of `image` to world millimetres by its sform (else its qform), as the NIfTI-1
// standard defines them.
std::array<double, 3> VoxelToWorld(const nifti_image& image, int i, int j, int k);

// Fills the 8-bit `target` with the value of the `source` voxel nearest to each target voxel's
// centre (world positions through both images' transforms; rounding halves up). Target voxels whose
// nearest source voxel lies outside the source grid get 0. Both images must hold uint8 voxels.
void ResampleNearest(const nifti_image& source, nifti_image& target);
