#pragma once
// Counting fibre tracks between regions and between the voxels of one region.
//
// A region pair is joined by a track whose first and last labelled voxels lie in the two regions
// (each such track adds 1 both ways; a track that starts and ends in one region joins nothing).
// A voxel pair inside one region is joined by every track that passes through both voxels: with T
// the tracks x voxels matrix of 0/1 (1 where the track passes the voxel), the counts are T^T T with
// its diagonal set to 0. Tracks of kFactLongestNoiseTrack points or fewer are noise and count in
// neither.

#include "velmoran_common/records.h"

#include <cstdint>
#include <vector>

namespace ostrel {

// Which tracks pass each voxel of a grid, as one list per voxel (compressed rows): the tracks
// through voxel v are tracks[start[v] .. start[v + 1]), ascending. Only the voxels where
// `indexed` is non-zero get a list (all of them when it is null).
struct VoxelTrackIndex {
    std::vector<int64_t> start;
    std::vector<int32_t> tracks;
    int64_t trackCount = 0;
};

// The index of `trackCount` tracks on a grid of nx x ny x nz voxels; a track's points are voxel
// positions on that grid (points off the grid are passed over). Noise tracks are left out.
VoxelTrackIndex IndexTracksByVoxel(const TRACKPAR* tracks, int64_t trackCount, int nx, int ny, int nz,
                                   const uint8_t* indexed);

// The m x m counts (row-major, into `counts`) of the voxels `voxels` (m voxel indexes of the
// index's grid, in the caller's order): element (a, b) is the number of indexed tracks through both
// voxel a and voxel b, 0 on the diagonal. Rows are computed on all cores, each by one thread, so the
// result equals one thread's. `scratch` is reused between calls.
void CountTracksThroughVoxelPairs(const VoxelTrackIndex& index, const std::vector<int64_t>& voxels, int32_t* counts,
                                  std::vector<int64_t>& scratch);

// The n x n counts (row-major, zeroed first) of the tracks between the regions of `regionOfVoxel`
// (the region 1..n of every voxel of the tracks' grid, 0 for none), nx x ny the grid's slice.
void CountTracksBetweenRegions(const TRACKPAR* tracks, int64_t trackCount, int nx, int ny,
                               const std::vector<int32_t>& regionOfVoxel, int n, int32_t* counts);

}  // namespace ostrel
