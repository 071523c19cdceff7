// Region spectra: the mean series of every region of an atlas, extended to 512 points with its last
// value and transformed (unscaled forward DFT), one 512-bin spectrum per region in pBASpectra.
// The means are taken on all cores, region by region; the transforms then run on the FFT arrays.
#include <algorithm>
#include <string>
#include <vector>

#include "QZ_fMRIProcessing.h"
#include "model/region_mean_series.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/voxel_values.h"

namespace {

constexpr int kSpectrumBins = 512;

COMPLEX* RefuseSpectra(QZ_fMRIProcessing& q, const std::string& message) {
    q.ShowMessage(message);
    return nullptr;
}

// Region means of time points 0 .. T - 1: the sum of the region's voxel values in double, in list
// order, divided by (voxel count + 1e-7), kept as float as the series is. A scaled series adds each
// value, stored x slope + intercept, as float, as the float32 series of the same values holds it.
template <typename Voxel>
void RegionMeans(const Voxel* data, int64_t volumeSize, int T, VoxelScaling scaling,
                 const tavelon::RegionVoxelOffsets& regions, std::vector<float>& means) {
    const int R = regions.Regions();
    const bool scaled = !IsUnscaled(scaling);
    ParallelFor(R, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r) {
            const int64_t* voxels = regions.Voxels(static_cast<int>(r));
            const int64_t count = regions.Count(static_cast<int>(r));
            for (int t = 0; t < T; ++t) {
                const Voxel* volume = data + volumeSize * t;
                double sum = 0.0;
                if (scaled)
                    for (int64_t v = 0; v < count; ++v)
                        sum += static_cast<float>(static_cast<double>(volume[voxels[v]]) * scaling.slope +
                                                  scaling.intercept);
                else
                    for (int64_t v = 0; v < count; ++v) sum += static_cast<double>(volume[voxels[v]]);
                means[static_cast<size_t>(r) * T + t] = static_cast<float>(sum / (static_cast<double>(count) + 1e-7));
            }
        }
    });
}

}  // namespace

// Makes room for R spectra: a table made for fewer regions is replaced by a larger one that keeps
// the spectra already made (so a 116-region call after an 84-region one never writes past it).
void QZ_fMRIProcessing::EnsureSpectrumTable(int R) {
    if (pBASpectra != nullptr && nBASpectraElements >= R) return;
    COMPLEX* table = new COMPLEX[R];
    int made = 0;
    try {
        for (; made < nBASpectraElements; ++made) table[made] = pBASpectra[made];
        for (; made < R; ++made) table[made].pstSpectrum = new complex_double[kSpectrumBins]();
    } catch (...) {
        for (int i = nBASpectraElements; i < made; ++i) delete[] table[i].pstSpectrum;
        delete[] table;
        throw;
    }
    delete[] pBASpectra;
    pBASpectra = table;
    nBASpectraElements = R;
}

COMPLEX* QZ_fMRIProcessing::BAValFreqDomain(nifti_image* image, BAMASKPAR* masks, int T) {
    return AALValFreqDomain(image, masks, T, 84);
}

COMPLEX* QZ_fMRIProcessing::AALValFreqDomain(nifti_image* image, BAMASKPAR* masks, int T, int R) {
    const char* name = "Region spectra";
    if (image == nullptr || image->data == nullptr || masks == nullptr)
        return RefuseSpectra(*this, std::string(name) + ": no image or no region table; nothing was computed.");
    if (R < 1 || R > 200)
        return RefuseSpectra(*this, std::string(name) + ": the region count " + std::to_string(R) +
                                 " is outside 1 to 200; nothing was computed.");
    const int imageTimes = std::max(1, image->nt);
    if (T < 1 || T > kSpectrumBins || T > imageTimes)
        return RefuseSpectra(*this, std::string(name) + ": " + Counted(T, "time point") +
                                 (T == 1 ? " does" : " do") + " not fit the 512-point transform or the image's " +
                                 Counted(imageTimes, "volume") + "; nothing was computed.");
    const bool readable = image->datatype == DT_FLOAT32_CODE || image->datatype == DT_INT16_CODE;
    tavelon::RegionVoxelOffsets regions;
    if (readable) {
        const std::string problem = regions.Build(masks, R, image->nx, image->ny, image->nz);
        if (!problem.empty()) return RefuseSpectra(*this, std::string(name) + ": " + problem);
    }

    FilterInitialize();
    EnsureSpectrumTable(R);
    // A voxel type other than float32 or int16 leaves the spectra as they were.
    if (readable) {
        const int64_t volumeSize = static_cast<int64_t>(image->nx) * image->ny * image->nz;
        std::vector<float> means(static_cast<size_t>(R) * T);
        const VoxelScaling scaling = ScalingOf(*image);
        if (image->datatype == DT_FLOAT32_CODE)
            RegionMeans(static_cast<const float*>(image->data), volumeSize, T, scaling, regions, means);
        else
            RegionMeans(static_cast<const int16_t*>(image->data), volumeSize, T, scaling, regions, means);
        double* re = pSignalRe.get();
        double* im = pSignalIm.get();
        for (int r = 0; r < R; ++r) {
            const float* series = means.data() + static_cast<size_t>(r) * T;
            std::fill(re, re + kSpectrumBins + 1, 0.0);
            std::fill(im, im + kSpectrumBins + 1, 0.0);
            for (int t = 0; t < kSpectrumBins; ++t) re[t] = series[std::min(t, T - 1)];  // extended with its last value
            double* outRe = nullptr;
            double* outIm = nullptr;
            ForwardFFT(re, im, kSpectrumBins, 9, &outRe, &outIm);
            complex_double* spectrum = pBASpectra[r].pstSpectrum;
            for (int k = 0; k < kSpectrumBins; ++k) spectrum[k] = {pFFTRe.get()[k], pFFTIm.get()[k]};
        }
    }
    FilterUninitialize();
    return pBASpectra;
}
