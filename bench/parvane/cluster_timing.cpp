// parvane_cluster_timing [REPEATS]
// The positive cluster report (threshold 4.84, at least 100 voxels, no atlas) of a 181 x 217 x 181
// float32 image, for bench/run.sh beside cluster_reference.py (scipy.ndimage.label with the 3 x 3 x 3
// structure and numpy.bincount sums). Both sides make the same image from one formula, untimed.

#include "bench_report.h"
#include "parvane/activation_report.h"
#include "velmoran_common/parallel_for.h"

#include <cmath>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    const int repeats = RepeatsArgument(argc, argv, 1);
    const int nx = 181, ny = 217, nz = 181;
    std::vector<float> voxels(size_t(nx) * ny * nz);
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                voxels[size_t(i) + size_t(nx) * (size_t(j) + size_t(ny) * k)] =
                    float(6.0 * std::sin(0.21 * i) * std::sin(0.17 * j) * std::sin(0.13 * k));
    nifti_image image{};
    image.ndim = image.dim[0] = 3;
    image.nx = image.dim[1] = nx;
    image.ny = image.dim[2] = ny;
    image.nz = image.dim[3] = nz;
    image.nt = image.nu = image.nv = image.nw = 1;
    image.nvox = nx * ny * nz;
    image.datatype = DT_FLOAT32_CODE;
    image.nbyper = 4;
    image.dx = image.dy = image.dz = 1.0f;
    image.pixdim[1] = image.pixdim[2] = image.pixdim[3] = 1.0f;
    image.data = voxels.data();

    ACTIVINFOPAR info{};
    std::vector<CLUSTEINFOPAR> clusters;
    int count = 0;
    const BenchTimes times = TimeRepeats(repeats, [&] {
        parvane::ActivationShowingBuf(&image, nullptr, 4.84f, 100, info, clusters, count);
    });
    double check = 0;
    for (int c = 1; c <= count; ++c) check += clusters[size_t(c)].fSum;
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(check);
    ReportSays("ActivationShowingBuf: " + std::to_string(count) +
               " clusters of >= 100 voxels with peak, minimum, sum and count (float32 in, float sums)");
    image.data = nullptr;
    return 0;
}
