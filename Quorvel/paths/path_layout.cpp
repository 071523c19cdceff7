#include "paths/path_layout.h"

#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

void FindLastRegionVoxels(const nifti_image* labels, int n, BACOORdPAR* anchors) {
    const int nx = labels->nx, ny = labels->ny, nz = labels->nz;
    const auto* voxels = static_cast<const uint8_t*>(labels->data);
    const int64_t sliceSize = static_cast<int64_t>(nx) * ny;
    // The last voxel of a label in scan order is the one with the largest linear index. Each slice
    // finds its own last voxel per label; the highest slice holding a label decides.
    std::vector<int64_t> lastInSlice(static_cast<size_t>(nz) * 256, -1);
    ParallelFor(nz, [&](int64_t begin, int64_t end) {
        for (int64_t z = begin; z < end; ++z) {
            int64_t* last = lastInSlice.data() + z * 256;
            const uint8_t* slice = voxels + z * sliceSize;
            for (int64_t i = 0; i < sliceSize; ++i) last[slice[i]] = z * sliceSize + i;
        }
    });
    const int labelsSought = std::min(n, 255);
    for (int k = 1; k <= labelsSought; ++k) {
        for (int z = nz - 1; z >= 0; --z) {
            const int64_t index = lastInSlice[static_cast<size_t>(z) * 256 + static_cast<size_t>(k)];
            if (index < 0) continue;
            const int64_t inSlice = index % sliceSize;
            anchors[k - 1] = BACOORdPAR{static_cast<int16_t>(inSlice % nx), static_cast<int16_t>(inSlice / nx),
                                        static_cast<int16_t>(z)};
            break;
        }
    }
}

void LayOutPathRegions(std::span<const int> path, BACOORdPAR* anchors, int nx, int ny, int width, int height) {
    // Scale factors from the largest x and y of the path's regions, capped at 3 and truncated.
    int maxX = 0, maxY = 0;
    for (int k : path) {
        maxX = std::max<int>(maxX, anchors[k].x);
        maxY = std::max<int>(maxY, anchors[k].y);
    }
    const int sx = static_cast<int>(std::min(3.0, nx / (maxX + 1e-7)));
    const int sy = static_cast<int>(std::min(3.0, ny / (maxY + 1e-7)));
    const int highX = width - 20, highY = height - 20;
    for (int k : path) {
        anchors[k].x = static_cast<int16_t>(std::min(sx * anchors[k].x, highX));
        anchors[k].y = static_cast<int16_t>(std::min(sy * anchors[k].y, highY));
    }
    // Spreading: every later region is moved away from region i along the axis on which the two
    // are closer, to 100 pixels from it, unless they are already more than 100 apart on both. The
    // moves stay and are seen by the later regions i.
    const size_t count = path.size();
    for (size_t i = 0; i + 1 < count; ++i) {
        const int xi = anchors[path[i]].x, yi = anchors[path[i]].y;
        for (size_t j = i + 1; j < count; ++j) {
            BACOORdPAR& other = anchors[path[j]];
            const int xj = other.x, yj = other.y;
            const int dx = std::abs(xj - xi), dy = std::abs(yj - yi);
            if (dx > 100 && dy > 100) continue;
            if (dx < dy)
                other.x = static_cast<int16_t>(xj > xi ? std::min(xj + (100 - dx), highX) : std::max(xj - (100 - dx), 20));
            else
                other.y = static_cast<int16_t>(yj > yi ? std::min(yj + (100 - dy), highY) : std::max(yj - (100 - dy), 20));
        }
    }
}
