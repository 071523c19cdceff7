// Fibre tracks seen from above. Every voxel a track of more than 10 points passes through is
// coloured by the absolute value of the diffusion direction there (red x, green y, blue z) and is
// opaque, so a pixel shows the colour of the highest such voxel of its column. That voxel is found
// per column from the track points, instead of filling and casting a colour volume of the grid.
#include "frame/qz_3dreconstruct.h"

#include "core/ray_casting.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Shorter tracks are noise of the tracking and are not drawn.
constexpr int kShortestTrackDrawn = 11;

}  // namespace

const TRACKPAR* QZ_3DReconstruct::TrackFibres(const std::string& path1, const std::string& path2,
                                               const std::string& path3, float** directions, int& nx, int& ny,
                                               int& nz) {
    // The DTI library says why when it cannot track (its sink is this object's).
    if (pDTIProcessing == nullptr) {
        ShowMessage("The DTI library could not be started, so no fibre tracks can be drawn.");
        return nullptr;
    }
    std::scoped_lock hold(*pDTIProcessing);
    return pDTIProcessing->FACTTrack(path1, path2, path3, directions, nx, ny, nz);
}

int QZ_3DReconstruct::RenderFACTTracks(const std::string& path1, const std::string& path2, const std::string& path3,
                                       int& side) {
    float* directions = nullptr;
    int nx = 0, ny = 0, nz = 0;
    const TRACKPAR* tracks = TrackFibres(path1, path2, path3, &directions, nx, ny, nz);
    if (!tracks) return 0;
    return RenderFACTTracks(tracks, directions, nx, ny, nz, side);
}

int QZ_3DReconstruct::RenderFACTTracks(const TRACKPAR* tracks, const float* directions, int nx, int ny, int nz,
                                       int& side) {
    if (!tracks || !directions) {
        ShowMessage("No fibre tracks or no diffusion directions were given for the rendering.");
        return 0;
    }
    if (nx <= 0 || ny <= 0 || nz <= 0 || nx > 32767 || ny > 32767 || nz > 32767) {
        ShowMessage("The tracked volume's size " + std::to_string(nx) + " x " + std::to_string(ny) + " x " +
                    std::to_string(nz) + " cannot be drawn.");
        return 0;
    }
    const int64_t voxels = static_cast<int64_t>(nx) * ny * nz;
    const int64_t columns = static_cast<int64_t>(nx) * ny;
    // The side is the volume's diagonal, truncated; never less than the volume's width or depth.
    const float diagonal = std::sqrt(static_cast<float>(static_cast<int64_t>(nx) * nx +
                                                       static_cast<int64_t>(ny) * ny +
                                                       static_cast<int64_t>(nz) * nz));
    const int N = std::max({static_cast<int>(diagonal), nx, ny});

    // The highest track voxel of every column, as z + 1 (0: none). The largest value wins whatever
    // order the tracks are visited in.
    std::vector<std::atomic<int>> top(static_cast<size_t>(columns));
    for (std::atomic<int>& column : top) column.store(0, std::memory_order_relaxed);
    ParallelFor(voxels, [&](int64_t begin, int64_t end) {
        for (int64_t v = begin; v < end; ++v) {
            const TRACKPAR& track = tracks[v];
            if (track.nPointCount < kShortestTrackDrawn || !track.pstPoints) continue;
            for (int32_t p = 0; p < track.nPointCount; ++p) {
                const BACOORdPAR& point = track.pstPoints[p];
                if (point.x < 0 || point.y < 0 || point.z < 0 || point.x >= nx || point.y >= ny || point.z >= nz)
                    continue;  // outside the volume: nothing to colour
                std::atomic<int>& column = top[static_cast<size_t>(point.x + static_cast<int64_t>(nx) * point.y)];
                int seen = column.load(std::memory_order_relaxed);
                while (seen < point.z + 1 && !column.compare_exchange_weak(seen, point.z + 1, std::memory_order_relaxed)) {
                }
            }
        }
    });

    ReplaceImage(pImage, N, N);
    RGBACOLOR* image = pImage;
    ParallelFor(ny, [&](int64_t begin, int64_t end) {
        for (int64_t y = begin; y < end; ++y)
            for (int x = 0; x < nx; ++x) {
                const int height = top[static_cast<size_t>(x + nx * y)].load(std::memory_order_relaxed);
                if (height == 0) continue;
                const int64_t w = x + nx * y + columns * (height - 1);
                // The one compositing step of an opaque voxel onto the black, transparent pixel.
                const float colour[4] = {std::fabs(directions[w]), std::fabs(directions[voxels + w]),
                                         std::fabs(directions[2 * voxels + w]), 1.0f};
                CompositeSample(image[y * N + x], colour);
            }
    });
    nImageWidth = N;
    side = N;
    m_trackImage.assign(pImage, pImage + static_cast<int64_t>(N) * N);
    m_trackSide = N;
    return 1;
}

int QZ_3DReconstruct::DTITrack3D(const std::string& path1, const std::string& path2, const std::string& path3,
                                 DeviceContext* dc, int recompute) {
    if (recompute == 1) {
        int side = 0;
        if (!RenderFACTTracks(path1, path2, path3, side)) return 0;
    } else if (m_trackImage.empty()) {
        ShowMessage("There is no fibre-track picture to draw again.");
        return 0;
    }
    return ShowTrackImageGL(m_trackImage.data(), m_trackSide, dc);
}
