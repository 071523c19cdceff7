// Timed run: voxel-pair Fisher-z sums (two 2000-voxel regions; a whole 84-region pass on a
// 61 x 73 x 61 x 230 series) beside numpy's corrcoef + arctanh + sum of the same blocks.
#include "QZ_fMRIProcessing.h"
#include "velmoran_common/parallel_for.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kT = 230;

nifti_image Series(int nx, int ny, int nz, std::vector<float>& data) {
    nifti_image image{};
    image.ndim = 4;
    image.nx = nx;
    image.ny = ny;
    image.nz = nz;
    image.nt = kT;
    image.nvox = nx * ny * nz * kT;
    image.nbyper = 4;
    image.datatype = DT_FLOAT32_CODE;
    image.data = data.data();
    return image;
}

// Series sharing a few slow components, so voxel pairs correlate with both signs.
void Fill(std::vector<float>& data, int64_t voxels, unsigned seed) {
    std::vector<float> common(4 * kT);
    std::mt19937 gen(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (float& v : common) v = noise(gen);
    ParallelFor(voxels, [&](int64_t begin, int64_t end) {
        std::mt19937 local(static_cast<unsigned>(seed + begin));
        std::normal_distribution<float> n(0.0f, 1.0f);
        for (int64_t v = begin; v < end; ++v) {
            const float w[4] = {n(local), n(local), n(local), n(local)};
            for (int t = 0; t < kT; ++t)
                data[static_cast<size_t>(t) * voxels + v] =
                    100.0f + w[0] * common[t] + w[1] * common[kT + t] + w[2] * common[2 * kT + t] +
                    w[3] * common[3 * kT + t] + 2.0f * n(local);
        }
    });
}

template <typename F>
double Seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const auto folder = std::filesystem::temp_directory_path() / "velmoran_bench_network";
    std::filesystem::create_directories(folder);
    QZ_fMRIProcessing q;
    float* out = nullptr;
    int n = 0;

    // Two regions of 2000 voxels: every voxel pair (ObtainPZScores takes all of them).
    std::vector<float> two(static_cast<size_t>(4000) * kT);
    Fill(two, 4000, 1u);
    nifti_image twoImage = Series(4000, 1, 1, two);
    std::vector<BACOORdPAR> a(2000), b(2000);
    for (int v = 0; v < 2000; ++v) {
        a[v] = {static_cast<int16_t>(v), 0, 0};
        b[v] = {static_cast<int16_t>(2000 + v), 0, 0};
    }
    std::vector<BAMASKPAR> pairTable(3);
    pairTable[1].nVoxels = 2000;
    pairTable[1].pstVoxels = a.data();
    pairTable[2].nVoxels = 2000;
    pairTable[2].pstVoxels = b.data();
    q.nRegionSlots = 3;
    const double twoSeconds = Seconds([&] { q.ObtainPZScores(&twoImage, pairTable.data(), &out, n); });
    std::printf("ours  two regions: %.3f s (sum/2000 = %.6f)\n", twoSeconds, out[1]);
    {
        // voxel-major for numpy
        std::vector<float> voxelMajor(two.size());
        for (int v = 0; v < 4000; ++v)
            for (int t = 0; t < kT; ++t) voxelMajor[static_cast<size_t>(v) * kT + t] = two[static_cast<size_t>(t) * 4000 + v];
        std::ofstream((folder / "two_regions.f32").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(voxelMajor.data()), static_cast<std::streamsize>(voxelMajor.size() * 4));
    }

    // The whole 84-region pass (OutputPZScores, subsampled) on a 61 x 73 x 61 x 230 series whose
    // labelled voxels fill an ellipsoid, cut into 84 slabs of similar size.
    const int nx = 61, ny = 73, nz = 61;
    const int64_t volume = static_cast<int64_t>(nx) * ny * nz;
    std::vector<float> series(static_cast<size_t>(volume) * kT);
    Fill(series, volume, 2u);
    std::vector<int32_t> labels(volume, 0);
    std::vector<std::vector<BACOORdPAR>> lists(85);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const double dx = (x - 30) / 26.0, dy = (y - 36) / 32.0, dz = (z - 30) / 24.0;
                if (dx * dx + dy * dy + dz * dz > 1.0) continue;
                const int region = 1 + std::min(83, static_cast<int>((y - 4) * 84 / 65.0 + 0.5 * (x > 30)));
                if (region < 1) continue;
                labels[x + nx * (y + ny * z)] = region;
                lists[region].push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)});
            }
    std::vector<BAMASKPAR> table(85);
    size_t labelled = 0;
    for (int r = 1; r < 85; ++r) {
        table[r].nVoxels = static_cast<int32_t>(lists[r].size());
        table[r].pstVoxels = lists[r].data();
        labelled += lists[r].size();
    }
    nifti_image image = Series(nx, ny, nz, series);
    q.nRegionSlots = 85;
    const double passSeconds = Seconds([&] { q.OutputPZScores(&image, table.data(), &out, n); });
    double total = 0.0;
    for (int e = 0; e < 84 * 84; ++e) total += out[e];
    std::printf("ours  84-region pass (%zu labelled voxels): %.3f s (total/20000 = %.6f)\n", labelled, passSeconds, total);

    std::ofstream((folder / "series.f32").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(series.data()), static_cast<std::streamsize>(series.size() * 4));
    std::ofstream((folder / "labels.i32").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(labels.data()), static_cast<std::streamsize>(labels.size() * 4));
    const int32_t dims[3] = {nx, ny, nz};
    std::ofstream((folder / "dims.i32").string(), std::ios::binary).write(reinterpret_cast<const char*>(dims), sizeof dims);
    std::fflush(stdout);
    const std::string command = std::string(VELMORAN_PYTHON) + " " + BENCH_SCRIPT + " " + folder.string() + " " +
                                std::to_string(kT);
    const int status = std::system(command.c_str());
    std::filesystem::remove_all(folder);
    return status == 0 ? 0 : 1;
}
