// Timed run: the region spectra of the 116 AAL regions of a 61 x 73 x 61 x 230 float32 series
// (AALValFreqDomain: region means, extended to 512 points with the last value, transformed), beside
// spectra_reference.py (np.add.reduceat means in double, np.fft.fft). Reading the files is not timed.
//
//   spectra_bench DATA ours REPEATS
#include "bench_report.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "QZ_fMRIProcessing.h"
#include "velmoran_common/parallel_for.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4 || std::string(argv[2]) != "ours") {
        std::fprintf(stderr, "usage: spectra_bench DATA ours REPEATS\n");
        return 2;
    }
    const std::string data = argv[1];  // the images read stay the reader's own
    const int repeats = std::atoi(argv[3]);
    KVQ_NIFTI_IO io;
    nifti_image* series = io.nifti_image_read(data + "/series_f32.nii", 1);
    nifti_image* atlas = io.nifti_image_read(data + "/aal_3mm.nii", 1);
    if (series == nullptr || atlas == nullptr) {
        std::fprintf(stderr, "the series or the atlas cannot be read from %s\n", data.c_str());
        return 1;
    }
    constexpr int kRegions = 116;
    std::vector<std::vector<BACOORdPAR>> voxels(kRegions);
    const uint8_t* labels = static_cast<const uint8_t*>(atlas->data);
    for (int z = 0, v = 0; z < atlas->nz; ++z)
        for (int y = 0; y < atlas->ny; ++y)
            for (int x = 0; x < atlas->nx; ++x, ++v)
                if (labels[v] >= 1 && labels[v] <= kRegions)
                    voxels[labels[v] - 1].push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)});
    std::vector<BAMASKPAR> masks(kRegions);
    for (int r = 0; r < kRegions; ++r) {
        masks[r].nVoxels = static_cast<int>(voxels[r].size());
        masks[r].pstVoxels = voxels[r].data();
    }
    QZ_fMRIProcessing q;
    COMPLEX* spectra = nullptr;
    const BenchTimes times = TimeRepeats(repeats, [&] { spectra = q.AALValFreqDomain(series, masks.data(), 230, kRegions); });
    double check = 0.0;
    for (int r = 0; r < kRegions; ++r)
        for (int k = 0; k < 512; ++k) check += spectra[r].pstSpectrum[k].dbRe;
    ReportTimes(times, repeats);
    ReportThreads(WorkerThreadCount());
    ReportCheck(check);
    ReportSays("AAL region spectra, 116 x 512 complex (double)");
    return 0;
}
