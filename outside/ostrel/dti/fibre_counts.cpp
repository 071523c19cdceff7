#include "dti/fibre_counts.h"

#include "dti/fact_tracking.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <cstring>

namespace ostrel {

namespace {

bool IsNoise(const TRACKPAR& track) {
    return track.nPointCount <= kFactLongestNoiseTrack;
}

// The voxel index of a track point, or -1 off the grid.
int64_t VoxelOf(const BACOORdPAR& p, int nx, int ny, int nz) {
    if (p.x < 0 || p.y < 0 || p.z < 0 || p.x >= nx || p.y >= ny || p.z >= nz) return -1;
    return p.x + static_cast<int64_t>(nx) * (p.y + static_cast<int64_t>(ny) * p.z);
}

}  // namespace

VoxelTrackIndex IndexTracksByVoxel(const TRACKPAR* tracks, int64_t trackCount, int nx, int ny, int nz,
                                   const uint8_t* indexed) {
    VoxelTrackIndex index;
    index.trackCount = trackCount;
    const int64_t voxels = static_cast<int64_t>(nx) * ny * nz;
    index.start.assign(static_cast<size_t>(voxels) + 1, 0);
    // Two passes over the points: count per voxel, then place each track (ascending) in its lists.
    // A FACT track never passes a voxel twice, so a voxel's list holds each track once.
    const auto visit = [&](auto&& onPoint) {
        for (int64_t t = 0; t < trackCount; ++t) {
            const TRACKPAR& track = tracks[t];
            if (IsNoise(track) || track.pstPoints == nullptr) continue;
            for (int i = 0; i < track.nPointCount; ++i) {
                const int64_t v = VoxelOf(track.pstPoints[i], nx, ny, nz);
                if (v >= 0 && (indexed == nullptr || indexed[v] != 0)) onPoint(v, t);
            }
        }
    };
    visit([&](int64_t v, int64_t) { ++index.start[static_cast<size_t>(v) + 1]; });
    for (int64_t v = 0; v < voxels; ++v) index.start[static_cast<size_t>(v) + 1] += index.start[static_cast<size_t>(v)];
    index.tracks.resize(static_cast<size_t>(index.start.back()));
    std::vector<int64_t> next(index.start.begin(), index.start.end() - 1);
    visit([&](int64_t v, int64_t t) {
        index.tracks[static_cast<size_t>(next[static_cast<size_t>(v)]++)] = static_cast<int32_t>(t);
    });
    return index;
}

void CountTracksThroughVoxelPairs(const VoxelTrackIndex& index, const std::vector<int64_t>& voxels, int32_t* counts,
                                  std::vector<int64_t>& scratch) {
    const int64_t m = static_cast<int64_t>(voxels.size());
    if (m == 0) return;
    const auto tracksOf = [&](int64_t position, const int32_t*& begin, const int32_t*& end) {
        const int64_t v = voxels[static_cast<size_t>(position)];
        begin = index.tracks.data() + index.start[static_cast<size_t>(v)];
        end = index.tracks.data() + index.start[static_cast<size_t>(v) + 1];
    };
    // Every track through the area gets the list of the area's positions it passes (ascending), so
    // row a is the sum over the tracks through voxel a of their position lists.
    // scratch[t]: first the number of the area's voxels track t passes, then its fill cursor, at
    // last the end of its group.
    const int64_t trackCount = index.trackCount;
    scratch.assign(static_cast<size_t>(trackCount), 0);
    std::vector<int32_t> touched;
    int64_t entries = 0;
    for (int64_t a = 0; a < m; ++a) {
        const int32_t *begin, *end;
        tracksOf(a, begin, end);
        for (const int32_t* t = begin; t != end; ++t) {
            if (scratch[static_cast<size_t>(*t)]++ == 0) touched.push_back(*t);
            ++entries;
        }
    }
    // Each touched track's group starts where the groups touched before it end.
    std::vector<int64_t> groupStart(static_cast<size_t>(trackCount), 0);
    std::vector<int32_t> positions(static_cast<size_t>(entries));
    int64_t offset = 0;
    for (int32_t t : touched) {
        const int64_t size = scratch[static_cast<size_t>(t)];
        groupStart[static_cast<size_t>(t)] = offset;
        scratch[static_cast<size_t>(t)] = offset;  // the fill cursor
        offset += size;
    }
    for (int64_t a = 0; a < m; ++a) {
        const int32_t *begin, *end;
        tracksOf(a, begin, end);
        for (const int32_t* t = begin; t != end; ++t)
            positions[static_cast<size_t>(scratch[static_cast<size_t>(*t)]++)] = static_cast<int32_t>(a);
    }
    // Now scratch[t] is the end of track t's group, groupStart[t] its start.
    ParallelFor(m, [&](int64_t rowBegin, int64_t rowEnd) {
        for (int64_t a = rowBegin; a < rowEnd; ++a) {
            int32_t* row = counts + a * m;
            std::memset(row, 0, static_cast<size_t>(m) * sizeof(int32_t));
            const int32_t *begin, *end;
            tracksOf(a, begin, end);
            for (const int32_t* t = begin; t != end; ++t) {
                const int32_t* p = positions.data() + groupStart[static_cast<size_t>(*t)];
                const int32_t* pEnd = positions.data() + scratch[static_cast<size_t>(*t)];
                for (; p != pEnd; ++p) ++row[*p];
            }
            row[a] = 0;
        }
    });
}

void CountTracksBetweenRegions(const TRACKPAR* tracks, int64_t trackCount, int nx, int ny,
                               const std::vector<int32_t>& regionOfVoxel, int n, int32_t* counts) {
    std::fill(counts, counts + static_cast<int64_t>(n) * n, 0);
    const int64_t slice = static_cast<int64_t>(nx) * ny;
    const int64_t voxels = static_cast<int64_t>(regionOfVoxel.size());
    const auto regionAt = [&](const BACOORdPAR& p) -> int32_t {
        const int64_t v = p.x + static_cast<int64_t>(nx) * p.y + slice * p.z;
        return p.x >= 0 && p.y >= 0 && p.z >= 0 && p.x < nx && p.y < ny && v < voxels
                   ? regionOfVoxel[static_cast<size_t>(v)]
                   : 0;
    };
    for (int64_t t = 0; t < trackCount; ++t) {
        const TRACKPAR& track = tracks[t];
        if (IsNoise(track) || track.pstPoints == nullptr) continue;  // noise joins no regions
        int32_t first = 0, last = 0;
        for (int i = 0; i < track.nPointCount && first == 0; ++i) first = regionAt(track.pstPoints[i]);
        for (int i = track.nPointCount - 1; i >= 0 && last == 0; --i) last = regionAt(track.pstPoints[i]);
        if (first == 0 || last == 0 || first == last) continue;
        ++counts[static_cast<int64_t>(first - 1) * n + last - 1];
        ++counts[static_cast<int64_t>(last - 1) * n + first - 1];
    }
}

}  // namespace ostrel
