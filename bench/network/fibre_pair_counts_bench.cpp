// fibre_pair_counts_bench DATA [REPEATS]: the voxel-pair fibre counts of the largest Brodmann area,
// beside fibre_pair_counts_scipy.py doing the same with scipy.sparse on the same tracks.
//
// One subject on the data root's 2 mm grid (WorkSpace/Template/BAMask.nii, the data root the tool
// prepares): FA 0.6 on every x line between its first and last labelled voxel, directions left to
// right turning 0.004 radians per slice, every labelled voxel a seed (as make_fibre_study.py's
// subject Sub2). Tracking is not timed; it writes DATA/fibre_pairs/tracks.bin (the tracks, as the
// fibre builder's tests dump them), area78.bin (the area's voxel indexes, x fastest) and grid.txt
// for the peer. Timed: indexing the labelled voxels' tracks and the 6250 x 6250 int32 counts of area 78
// (tracks of more than 10 points through both voxels, diagonal 0), as the builder's mode 2 does for
// one area of a subject.
#include "bench_report.h"
#include "dti/fibre_counts.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "prepared_data_root.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/parallel_for.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kArea = 78;

void WriteBytes(const fs::path& path, const void* data, size_t bytes) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const int repeats = RepeatsArgument(argc, argv, 2);
    std::string why;
    const fs::path root = UsePreparedDataRoot(why);
    if (root.empty()) {
        std::fprintf(stderr, "no data root: %s\n", why.c_str());
        return 1;
    }
    const fs::path folder = fs::path(argv[1]) / "fibre_pairs";
    fs::create_directories(folder);
    const std::string labelPath = (root / "WorkSpace" / "Template" / "BAMask.nii").string();
    KVQ_NIFTI_IO io;
    const nifti_image* labels = io.nifti_image_read(labelPath, 1);
    if (labels == nullptr || labels->datatype != DT_UINT8_CODE) return 1;
    const int nx = labels->nx, ny = labels->ny, nz = labels->nz;
    const int64_t voxels = static_cast<int64_t>(nx) * ny * nz;
    const auto* label = static_cast<const uint8_t*>(labels->data);

    std::vector<float> fa(static_cast<size_t>(voxels), 0.0f), directions(static_cast<size_t>(3 * voxels), 0.0f);
    for (int z = 0; z < nz; ++z) {
        const double angle = 0.004 * (z - nz / 2.0);
        for (int y = 0; y < ny; ++y) {
            const int64_t line = static_cast<int64_t>(nx) * (y + static_cast<int64_t>(ny) * z);
            int first = -1, last = -1;
            for (int x = 0; x < nx; ++x) {
                if (label[line + x] == 0) continue;
                if (first < 0) first = x;
                last = x;
            }
            for (int x = first; first >= 0 && x <= last; ++x) fa[static_cast<size_t>(line + x)] = 0.6f;
            for (int x = 0; x < nx; ++x) {
                directions[static_cast<size_t>(line + x)] = static_cast<float>(std::cos(angle));
                directions[static_cast<size_t>(voxels + line + x)] = static_cast<float>(std::sin(angle));
            }
        }
    }
    WriteBytes(folder / "FA.dat", fa.data(), fa.size() * 4);
    WriteBytes(folder / "V1_0.dat", directions.data(), directions.size() * 4);
    KVQ_DTIProcessing dti;
    float* tracked = nullptr;
    int gx = 0, gy = 0, gz = 0;
    const TRACKPAR* tracks =
        dti.FACTTrack((folder / "FA.dat").string(), (folder / "V1_0.dat").string(), labelPath, &tracked, gx, gy, gz);
    if (tracks == nullptr) return 1;

    std::vector<uint8_t> seeds(static_cast<size_t>(voxels));
    std::vector<int64_t> area;
    std::vector<int32_t> areaIndexes;
    for (int64_t v = 0; v < voxels; ++v) {
        seeds[static_cast<size_t>(v)] = label[v] != 0;
        if (label[v] == kArea) {
            area.push_back(v);
            areaIndexes.push_back(static_cast<int32_t>(v));
        }
    }
    {
        std::ofstream out(folder / "tracks.bin", std::ios::binary);
        const int32_t count = static_cast<int32_t>(voxels);
        out.write(reinterpret_cast<const char*>(&count), 4);
        for (int64_t t = 0; t < voxels; ++t) out.write(reinterpret_cast<const char*>(&tracks[t].nPointCount), 4);
        for (int64_t t = 0; t < voxels; ++t)
            out.write(reinterpret_cast<const char*>(tracks[t].pstPoints),
                      static_cast<std::streamsize>(6) * tracks[t].nPointCount);
        WriteBytes(folder / "area78.bin", areaIndexes.data(), areaIndexes.size() * 4);
        std::ofstream(folder / "grid.txt") << nx << ' ' << ny << ' ' << nz << '\n';
    }

    const int64_t m = static_cast<int64_t>(area.size());
    std::vector<int32_t> counts(static_cast<size_t>(m * m));
    std::vector<int64_t> scratch;
    const BenchTimes times = TimeRepeats(repeats, [&] {
        const ostrel::VoxelTrackIndex index = ostrel::IndexTracksByVoxel(tracks, voxels, nx, ny, nz, seeds.data());
        ostrel::CountTracksThroughVoxelPairs(index, area, counts.data(), scratch);
    });
    double sum = 0.0;
    for (int32_t c : counts) sum += c;
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(sum);
    ReportSays("int32 " + std::to_string(m) + " x " + std::to_string(m) +
               " counts of the tracks through both voxels of area 78, diagonal 0, from one subject's FACT tracks "
               "(index of the labelled voxels included); sum of the counts");
    return 0;
}
