/*
 * Builds fMRI series with known region signals, and the voxel tables that locate those regions.
 * Each region is a 2 x 2 x 2 block in a cubic grid, and the series and the tables both get their
 * coordinates from the same helper. They match only when built for the same number of regions,
 * because that number sets the grid side. The signal generators are seeded, so a repeated call
 * gives the same samples.
 */
#include "synthetic_series.h"

#include <cmath>
#include <cstdlib>
#include <random>

namespace synthetic {

namespace {

// Region r's block: blocks are laid along x, then y, then z on a grid of side 2 * blocksPerSide.
int BlocksPerSide(int regions) {
    // The smallest cube that holds all blocks: 8 regions give side 2, 9 give side 3.
    int side = 1;
    while (side * side * side < regions) ++side;
    return side;
}

BACOORdPAR Voxel(int region, int v, int side) {
    // The low three bits of v pick the corner inside the block. With side 2, region 5 is block (1,
    // 0, 1), and its voxel 6 lies at (2, 1, 3).
    const int bx = region % side, by = (region / side) % side, bz = region / (side * side);
    BACOORdPAR c;
    c.x = static_cast<int16_t>(2 * bx + (v & 1));
    c.y = static_cast<int16_t>(2 * by + ((v >> 1) & 1));
    c.z = static_cast<int16_t>(2 * bz + ((v >> 2) & 1));
    return c;
}

}  // namespace

Series MakeSeries(const std::vector<std::vector<double>>& signals, int datatype, double voxelNoise, unsigned seed) {
    Series s;
    s.regions = static_cast<int>(signals.size());
    s.timePoints = static_cast<int>(signals[0].size());
    const int side = BlocksPerSide(s.regions);
    nifti_image* image = new nifti_image;
    image->ndim = 4;
    image->nx = image->ny = image->nz = 2 * side;
    image->nt = s.timePoints;
    image->dim[0] = 4;
    image->dim[1] = image->dim[2] = image->dim[3] = 2 * side;
    image->dim[4] = s.timePoints;
    image->dx = image->dy = image->dz = 3.0f;
    image->pixdim[1] = image->pixdim[2] = image->pixdim[3] = 3.0f;
    image->datatype = datatype;
    image->nbyper = datatype == DT_INT16_CODE ? 2 : 4;
    const int volume = image->nx * image->ny * image->nz;
    image->nvox = volume * s.timePoints;
    // Zero filling matters, as voxels of unused blocks are not written again.
    image->data = std::calloc(static_cast<size_t>(image->nvox), image->nbyper);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int r = 0; r < s.regions; ++r) {
        for (int v = 0; v < 8; ++v) {
            const BACOORdPAR c = Voxel(r, v, side);
            const int offset = c.x + image->nx * (c.y + image->ny * c.z);
            for (int t = 0; t < s.timePoints; ++t) {
                // One generator runs through region, voxel and time in this order, so reordering
                // the loops changes the noise of a given seed.
                const double value = signals[r][t] + voxelNoise * noise(random);
                const size_t index = static_cast<size_t>(t) * volume + offset;
                // Only int16 data is moved to 1000 + 100 x value, which keeps two decimals of the
                // signal: 0.52 is stored as 1052. Float data keeps the signal itself.
                if (datatype == DT_INT16_CODE)
                    static_cast<int16_t*>(image->data)[index] = static_cast<int16_t>(std::lround(1000.0 + 100.0 * value));
                else
                    static_cast<float*>(image->data)[index] = static_cast<float>(value);
            }
        }
    }
    s.image.reset(image);
    return s;
}

Table LabelIndexedTable(int regions, const std::vector<int>& emptyRegions) {
    Table table;
    const int side = BlocksPerSide(regions);
    table.voxels.resize(regions + 1);
    table.slots.resize(regions + 1);
    for (int k = 1; k <= regions; ++k) {
        bool empty = false;
        // The empty regions are given as slot numbers, counted from 1.
        for (int e : emptyRegions) empty |= e == k;
        if (!empty)
            for (int v = 0; v < 8; ++v) table.voxels[k].push_back(Voxel(k - 1, v, side));
        table.slots[k].nVoxels = static_cast<int>(table.voxels[k].size());
        // The slot points into the table's own voxel list, so that list must not grow afterwards.
        table.slots[k].pstVoxels = table.voxels[k].data();
    }
    return table;
}

Table MaskTable(int regions, int seriesLength) {
    Table labelled = LabelIndexedTable(regions);
    Table table;
    table.voxels.assign(labelled.voxels.begin() + 1, labelled.voxels.end());
    table.slots.resize(regions);
    for (int k = 0; k < regions; ++k) {
        table.slots[k].nVoxels = static_cast<int>(table.voxels[k].size());
        // The pointers are taken again from the copied lists, because those of the labelled table
        // die with it on return.
        table.slots[k].pstVoxels = table.voxels[k].data();
    }
    // The counts go into the first slot only, which is also region 0, so at least one region is
    // needed.
    table.slots[0].nRegions = regions;
    table.slots[0].nTimePoints = seriesLength;
    return table;
}

std::vector<double> SmoothDriver(int timePoints, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.03);
    std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
    // The phases are drawn before the noise, so they depend on the seed and not on the length.
    const double p1 = phase(random), p2 = phase(random);
    std::vector<double> s(timePoints);
    for (int t = 0; t < timePoints; ++t)
        s[t] = std::sin(6.283185307179586 * t / 23.0 + p1) + 0.6 * std::sin(6.283185307179586 * t / 11.0 + p2) + noise(random);
    return s;
}

std::vector<double> WhiteNoise(int timePoints, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> s(timePoints);
    for (double& v : s) v = noise(random);
    return s;
}

std::vector<double> Follower(const std::vector<double>& driver, double sign, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.03);
    std::vector<double> s(driver.size());
    // The first sample has no predecessor in the driver and is noise alone; the others repeat the
    // driver one step late.
    s[0] = noise(random);
    for (size_t t = 1; t < driver.size(); ++t) s[t] = sign * driver[t - 1] + noise(random);
    return s;
}

}  // namespace synthetic
