/*
 * Finds for each label the voxel nearest to the label's centroid, in two parallel passes over the
 * slices. The first pass sums voxel indexes per slice and region, from which the centroids follow;
 * the second needs those centroids and keeps the nearest voxel per slice and region. Each pass is
 * merged serially in slice order, so the result does not depend on how the slices are shared out
 * among threads.
 */
#include "region_centres.h"

#include <array>
#include <limits>
#include <stdexcept>

#include "velmoran_common/parallel_for.h"

std::vector<BACOORdPAR> RegionCentreVoxels(const nifti_image& labels, int count, std::vector<bool>& found) {
    if (labels.datatype != DT_UINT8_CODE) throw std::invalid_argument("region centres need 8-bit labels");
    const auto* voxels = static_cast<const uint8_t*>(labels.data);
    const int nx = labels.nx, ny = labels.ny, nz = labels.nz;
    const int64_t slice = static_cast<int64_t>(nx) * ny;
    // One more than count, so labels index the tables directly; entry 0 stays unused.
    const size_t regions = static_cast<size_t>(count) + 1;

    // Integer sums per slice, added up afterwards: exact, so any thread count gives one result.
    std::vector<int64_t> sums(static_cast<size_t>(nz) * regions * 4, 0);
    ParallelFor(nz, [&](int64_t zBegin, int64_t zEnd) {
        for (int64_t z = zBegin; z < zEnd; ++z) {
            // Four numbers per region: voxel count, then the sums of x, y and z. Every slice has
            // its own block, so threads need no lock.
            int64_t* zSums = &sums[static_cast<size_t>(z) * regions * 4];
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    const int label = voxels[z * slice + static_cast<int64_t>(nx) * y + x];
                    // Background and labels above count are skipped, which keeps the index inside
                    // the block.
                    if (label == 0 || label > count) continue;
                    int64_t* s = &zSums[static_cast<size_t>(label) * 4];
                    s[0] += 1;
                    s[1] += x;
                    s[2] += y;
                    s[3] += z;
                }
        }
    });
    std::vector<std::array<double, 3>> centroid(regions, {0.0, 0.0, 0.0});
    found.assign(regions, false);
    for (size_t r = 1; r < regions; ++r) {
        int64_t total[4] = {0, 0, 0, 0};
        for (int z = 0; z < nz; ++z)
            for (int c = 0; c < 4; ++c) total[c] += sums[(static_cast<size_t>(z) * regions + r) * 4 + c];
        // Avoids dividing by zero; found stays false.
        if (total[0] == 0) continue;
        found[r] = true;
        for (int c = 0; c < 3; ++c) centroid[r][c] = static_cast<double>(total[c + 1]) / static_cast<double>(total[0]);
    }

    // Per slice, the nearest voxel of each region; then the nearest over slices, the lower slice
    // winning ties, which keeps scan order.
    struct Nearest {
        // Stays infinite for a region with no voxel in the slice, so the strict comparison in the
        // merge below passes it over.
        double distance = std::numeric_limits<double>::infinity();
        BACOORdPAR voxel;
    };
    std::vector<Nearest> nearest(static_cast<size_t>(nz) * regions);
    ParallelFor(nz, [&](int64_t zBegin, int64_t zEnd) {
        for (int64_t z = zBegin; z < zEnd; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    const int label = voxels[z * slice + static_cast<int64_t>(nx) * y + x];
                    if (label == 0 || label > count) continue;
                    const auto& c = centroid[label];
                    const double d = (x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2]);
                    Nearest& best = nearest[static_cast<size_t>(z) * regions + label];
                    // Strictly less, so the first of equals stays: voxels at x = 0..3 have
                    // centroid 1.5, and x = 1 wins over x = 2.
                    if (d < best.distance)
                        best = {d, {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)}};
                }
    });
    std::vector<BACOORdPAR> centres(regions);
    for (size_t r = 1; r < regions; ++r) {
        double bestDistance = std::numeric_limits<double>::infinity();
        for (int z = 0; z < nz; ++z) {
            const Nearest& candidate = nearest[static_cast<size_t>(z) * regions + r];
            if (candidate.distance < bestDistance) {
                bestDistance = candidate.distance;
                centres[r] = candidate.voxel;
            }
        }
    }
    return centres;
}
