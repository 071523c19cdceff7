#pragma once
// Small float32 series for the model tests: region r owns the voxels of row y = r of an
// nx x regions x 1 grid (plus one unlabelled row), and the literal published preparation to check
// the library's against.

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "../support/test_images.h"
#include "velmoran_common/records.h"
#include "velmoran_common/windows_rand.h"

namespace model_test {

struct RegionImage {
    ImagePtr image;
    std::vector<std::vector<BACOORdPAR>> voxels;
    std::vector<BAMASKPAR> tables;
    float* Data() const { return static_cast<float*>(image->data); }
    std::vector<float> Values() const { return std::vector<float>(Data(), Data() + image->nvox); }
};

// value(r, v, t): voxel v of region r in volume t; the unlabelled row holds `background`.
inline RegionImage MakeRegionImage(int regions, int voxelsPerRegion, int nt,
                                   const std::function<float(int, int, int)>& value, float background = 0.0f) {
    RegionImage s;
    const int nx = voxelsPerRegion, ny = regions + 1;
    s.image = MakeImage(nx, ny, 1, nt, DT_FLOAT32_CODE);
    s.voxels.resize(regions);
    for (int r = 0; r < regions; ++r)
        for (int v = 0; v < voxelsPerRegion; ++v)
            s.voxels[r].push_back({static_cast<int16_t>(v), static_cast<int16_t>(r), 0});
    s.tables.resize(regions);
    for (int r = 0; r < regions; ++r) {
        s.tables[r].nVoxels = voxelsPerRegion;
        s.tables[r].pstVoxels = s.voxels[r].data();
    }
    float* data = s.Data();
    for (int t = 0; t < nt; ++t)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                data[x + nx * y + nx * ny * t] = y < regions ? value(y, x, t) : background;
    return s;
}

// Roughly standard normal values from the Windows generator (sum of twelve uniforms).
inline double Normal(WindowsRandom& random) {
    double s = 0.0;
    for (int k = 0; k < 12; ++k) s += random.Next() / 32768.0;
    return s - 6.0;
}

// The preparation step by step as published: running truncated minimum from 10000, its absolute
// value added, running truncated maximum from 0, division by (maximum + 1e-8) in extended precision.
inline void LiteralPreparation(std::vector<float>& values) {
    int minimum = 10000;
    for (float v : values)
        if (v < minimum) minimum = static_cast<int>(v);
    for (float& v : values) v += std::abs(minimum);
    int maximum = 0;
    for (float v : values)
        if (v > maximum) maximum = static_cast<int>(v);
    for (float& v : values) v = static_cast<float>(static_cast<long double>(v) / (static_cast<long double>(maximum) + 1e-8));
}

}  // namespace model_test
