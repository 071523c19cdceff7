#pragma once
// Filling the voxels of a forward-mapped volume that no source voxel reached.
//
// For every voxel whose flag is clear: along x, with x1 the nearest flagged voxel at or below it and
// x2 the nearest at or above it (the voxel itself where there is none), vx = v(x1) + (x - x1)
// (v(x2) - v(x1)) / (x2 - x1 + 1e-7); likewise vy and vz; the voxel becomes (vx + vy + vz) / 3.
// Filled voxels do not count as flagged, so every fill draws only on mapped voxels and the result
// does not depend on the order of the voxels. The nearest flagged voxels come from two sweeps per
// line instead of a search outward from every hole.

#include <cstdint>

// values: nx * ny * nz int16 or float32 values; int16 fills are truncated toward zero (saturated),
// float32 fills keep their fraction.
void FillUnmappedVoxels(int16_t* values, const uint8_t* flags, int nx, int ny, int nz);
void FillUnmappedVoxels(float* values, const uint8_t* flags, int nx, int ny, int nz);
