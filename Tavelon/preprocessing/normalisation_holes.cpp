// Hole filling of the spatial normalisation.
#include "normalisation_holes.h"

#include "frame/saturating_cast.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <vector>

namespace {

// Adds the interpolation along one axis to sum[] for the holes of every line of that axis. A line
// is `length` voxels apart by `stride`, starting at the voxel returned by start(line).
template <typename T, typename Start>
void AddAxis(const T* values, const uint8_t* flags, double* sum, int64_t lines, int length, int64_t stride,
             Start start) {
    // Lines of one axis share no voxel, so parallel tasks never add to the same sum entry.
    ParallelFor(
        lines,
        [&](int64_t lb, int64_t le) {
            // Scratch for one task, reused from line to line; both sweeps overwrite every entry,
            // so nothing carries over.
            std::vector<int> below(static_cast<size_t>(length)), above(static_cast<size_t>(length));
            for (int64_t line = lb; line < le; ++line) {
                const int64_t first = start(line);
                auto at = [&](int p) { return first + p * stride; };
                int last = -1;
                for (int p = 0; p < length; ++p) {
                    if (flags[at(p)]) last = p;
                    below[p] = last < 0 ? p : last;
                }
                int next = -1;
                for (int p = length - 1; p >= 0; --p) {
                    if (flags[at(p)]) next = p;
                    above[p] = next < 0 ? p : next;
                }
                for (int p = 0; p < length; ++p) {
                    if (flags[at(p)]) continue;
                    const int x1 = below[p], x2 = above[p];
                    const double v1 = static_cast<float>(values[at(x1)]);
                    const double v2 = static_cast<float>(values[at(x2)]);
                    // With flagged values 10 at 1 and 40 at 4, the hole at 2 gets 10 + 1 * 30 / 3,
                    // about 20. If either side has no flagged voxel, the result is about the
                    // hole's own stored value. The 1e-7 avoids 0 / 0 on a line without flagged
                    // voxels, where x1 equals x2.
                    sum[at(p)] += v1 + (p - x1) * (v2 - v1) / (x2 - x1 + 1e-7);
                }
            }
        },
        64);
}

template <typename T, typename Store>
void Fill(T* values, const uint8_t* flags, int nx, int ny, int nz, Store store) {
    const int64_t slice = static_cast<int64_t>(nx) * ny;
    const int64_t voxels = slice * nz;
    // The three axis passes collect here and leave values unchanged, so no pass reads a voxel that
    // is already filled.
    std::vector<double> sum(static_cast<size_t>(voxels), 0.0);
    AddAxis(values, flags, sum.data(), static_cast<int64_t>(ny) * nz, nx, 1, [&](int64_t line) { return line * nx; });
    AddAxis(values, flags, sum.data(), static_cast<int64_t>(nx) * nz, ny, nx,
            [&](int64_t line) { return (line / nx) * slice + line % nx; });
    AddAxis(values, flags, sum.data(), slice, nz, slice, [&](int64_t line) { return line; });
    ParallelFor(
        voxels,
        [&](int64_t b, int64_t e) {
            for (int64_t v = b; v < e; ++v)
                if (!flags[v]) values[v] = store(sum[v] / 3.0);
        },
        1 << 14);
}

}  // namespace

void FillUnmappedVoxels(int16_t* values, const uint8_t* flags, int nx, int ny, int nz) {
    // A mean of 2.7 is stored as 2 and -2.7 as -2.
    Fill(values, flags, nx, ny, nz, [](double v) { return TruncateToInt16(v); });
}

void FillUnmappedVoxels(float* values, const uint8_t* flags, int nx, int ny, int nz) {
    Fill(values, flags, nx, ny, nz, [](double v) { return static_cast<float>(v); });
}
