// fact_bench [REPEATS]: FACT tracking of every seed of dipy's small_64D FA and principal directions
// (TensorModel, the fixtures of testdata/dti/fact) tiled to 96 x 96 x 60, beside
// dipy_tracking_reference.py tracking the same seeds with dipy's deterministic LocalTracking. Reading
// and tiling are not timed; tracking every voxel into its track is.
#include "bench_report.h"
#include "dti/fact_tracking.h"
#include "velmoran_common/parallel_for.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<float> ReadFloats(const std::string& path) {
    // Opening at the end makes tellg the file's size in bytes, so the vector gets its length
    // before the rewind and the single read. The bytes are taken as float32 in the machine's own
    // byte order.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<float> values(static_cast<size_t>(in.tellg()) / 4);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = RepeatsArgument(argc, argv, 1);
    const std::string fixtures = std::string(VELMORAN_SOURCE_DIR) + "/testdata/dti/fact/";
    const std::vector<float> smallFa = ReadFloats(fixtures + "small64d_fa.dat");
    const std::vector<float> smallDirections = ReadFloats(fixtures + "small64d_dirs.dat");
    constexpr int s = 10, nx = 96, ny = 96, nz = 60;
    // The tiling below reads up to index 999 of the FA and 2 * 1000 + 999 = 2999 of the
    // directions, so other sizes stop here.
    if (smallFa.size() != s * s * s || smallDirections.size() != 3 * s * s * s) return 1;
    const int64_t voxels = static_cast<int64_t>(nx) * ny * nz;
    std::vector<float> fa(static_cast<size_t>(voxels)), directions(3 * static_cast<size_t>(voxels));
    int64_t seeds = 0;
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const int64_t v = x + static_cast<int64_t>(nx) * (y + static_cast<int64_t>(ny) * z);
                // The remainders repeat the 10-voxel cube along each axis, cutting the last tile
                // in x and y after 6 voxels. Voxel (95, 12, 59) is v = 544991 and takes w = 5 + 10
                // * (2 + 10 * 9) = 925.
                const int64_t w = x % s + s * (y % s + s * (z % s));
                fa[static_cast<size_t>(v)] = smallFa[static_cast<size_t>(w)];
                // Directions lie as three whole volumes, one per component, not as triples per
                // voxel: for c = 1, w = 925 is read at 1925 and written at 552960 + v.
                for (int c = 0; c < 3; ++c)
                    directions[static_cast<size_t>(c * voxels + v)] = smallDirections[static_cast<size_t>(c * s * s * s + w)];
                seeds += fa[static_cast<size_t>(v)] >= ostrel::kFactMinimumFa;
            }
    // Raw pointers are handed over, so both vectors must stay alive and unresized until the last
    // timed run ends.
    const ostrel::FactFields fields{fa.data(), directions.data(), nullptr, nx, ny, nz};
    std::vector<std::vector<BACOORdPAR>> tracks;
    const BenchTimes times = TimeRepeats(repeats, [&] { tracks = ostrel::FactTrackAll(fields); });
    int64_t tracked = 0, points = 0;
    for (const auto& track : tracks) {
        tracked += !track.empty();
        points += static_cast<int64_t>(track.size());
    }
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    // This check value comes from the tiled FA alone, not from the tracker; the exit status ties
    // the two together by requiring as many non-empty tracks as seeds.
    ReportCheck(static_cast<double>(seeds));
    ReportSays("FACT tracks of every FA >= 0.2 seed of 96x96x60, " + std::to_string(tracked) + " tracks, " +
               std::to_string(points) + " voxel points; seeds");
    return tracked == seeds ? 0 : 1;
}
