#pragma once
// FACT fibre tracking (fibre assignment by continuous tracking): deterministic streamlines that
// follow each voxel's principal diffusion direction from voxel face to voxel face.

#include "velmoran_common/records.h"

#include <cstdint>
#include <vector>

namespace ostrel {

// Tracking stops where FA falls below this, the usual white-matter threshold.
constexpr float kFactMinimumFa = 0.2f;
// ... and where the line would turn by more than this many degrees between two voxels.
constexpr float kFactMaximumTurnDegrees = 45.0f;
// Tracks of this many points or fewer are tracking noise: the tracking images leave them out.
constexpr int kFactLongestNoiseTrack = 10;

// The fields of one volume: FA (V floats) and the principal directions as three consecutive
// volumes (x, y, z), V = nx * ny * nz, x fastest. `seeds` (V bytes, may be null) limits the seed
// voxels to its non-zero ones.
struct FactFields {
    const float* fa = nullptr;
    const float* directions = nullptr;
    const uint8_t* seeds = nullptr;
    int nx = 0, ny = 0, nz = 0;
};

// The track of one seed voxel as voxel positions, from the end reached going against the seed's
// direction to the end reached going along it; empty where the seed is not a seed (FA below the
// threshold, outside the seed mask, or no direction).
std::vector<BACOORdPAR> FactTrackFromSeed(const FactFields& fields, int x, int y, int z);

// Every voxel's track (index = voxel index, x fastest), computed on all cores; the same result as
// one thread.
std::vector<std::vector<BACOORdPAR>> FactTrackAll(const FactFields& fields);

}  // namespace ostrel
