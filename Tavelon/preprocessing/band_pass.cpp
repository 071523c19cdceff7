// Band-pass filtering of every voxel's series in the frequency domain: take out the series' mean,
// centre it by (-1)^t (so the zero frequency lands in bin 256), zero-pad it to 512 points, transform,
// keep the two bin ranges, transform back, undo the centring and give the mean back only when the pass
// band holds the zero frequency.
//
// The mean goes first because the padding is zero: a series on a baseline of 1000 would otherwise
// step from 1000 to 0 at its end, and that step's spectrum leaks into every pass band, ringing at the
// series' ends and inflating the in-band rhythm.
//
// Eight voxels are filtered at once, one per vector lane, with exactly the operations of the scalar
// transform (ForwardFFT / InverseFFT), so every voxel's result is that of the one-voxel routine,
// whatever the lane, the block or the number of threads.
//
// The filter works on the voxels' values, stored x slope + intercept. An unscaled series is filtered
// where it lies; a scaled one is read as values, filtered, and stored again: float32 unscaled, int16
// under its own scaling where that holds the filtered values, else one chosen for them.
#include "tavelon/band_pass.h"

#include "QZ_fMRIProcessing.h"
#include "frame/saturating_cast.h"
#include "preprocessing/fft_radix2.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <string>
#include <vector>

namespace {

constexpr int kLanes = 8;
constexpr int kCount = fft::kMaxCount;  // 512
static_assert(kCount == kBandPassSpectrumPoints);
constexpr int kLog2 = fft::kMaxLog2;    // 9
typedef double Lanes __attribute__((vector_size(kLanes * sizeof(double))));

// Five arrays of 512 lane vectors, 64-byte aligned (made once per chunk of voxels).
class Scratch {
public:
    Scratch() : m_memory(static_cast<Lanes*>(std::aligned_alloc(64, 5 * kCount * sizeof(Lanes)))) {
        if (m_memory == nullptr) throw std::bad_alloc();
    }
    ~Scratch() { std::free(m_memory); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    Lanes* Array(int i) { return m_memory + i * kCount; }

private:
    Lanes* m_memory;
};

template <typename Voxel>
struct SeriesView {
    Voxel* data;
    int64_t volumeVoxels;  // nx * ny * nz
    int nt;
};

// Filters voxels [first, first + kLanes) (those below volumeVoxels) of the series in place.
// `keep[k]` tells whether bin k passes. Built for several instruction sets; without fused
// multiply-add contraction every build gives the same bits.
template <typename Voxel>
__attribute__((target_clones("avx512f", "avx2", "default"))) void FilterBlock(const SeriesView<Voxel>& series,
                                                                            int64_t first, const bool* keep,
                                                                            Scratch& s) {
    const int lanes = static_cast<int>(std::min<int64_t>(kLanes, series.volumeVoxels - first));
    const uint16_t* reversal = fft::BitReversal(kLog2);

    // Each series' mean: the values summed in time order, divided by the length.
    Lanes mean{};
    for (int t = 0; t < series.nt; ++t) {
        const Voxel* row = series.data + static_cast<int64_t>(t) * series.volumeVoxels + first;
        for (int l = 0; l < lanes; ++l) mean[l] += static_cast<double>(row[l]);
    }
    mean = mean / static_cast<double>(series.nt);

    // Demeaned, centred, zero-padded input gathered straight into bit-reversed order.
    Lanes* centred = s.Array(0);
    for (int t = 0; t < kCount; ++t) centred[t] = Lanes{};
    for (int t = 0; t < series.nt; ++t) {
        const Voxel* row = series.data + static_cast<int64_t>(t) * series.volumeVoxels + first;
        const double sign = (t % 2 == 0) ? 1.0 : -1.0;
        Lanes v{};
        for (int l = 0; l < lanes; ++l) v[l] = sign * (static_cast<double>(row[l]) - mean[l]);
        centred[t] = v;
    }
    const Lanes level = keep[kCount / 2] ? mean : Lanes{};
    Lanes* fr = s.Array(1);
    Lanes* fi = s.Array(2);
    for (int i = 0; i < kCount; ++i) {
        fr[i] = centred[reversal[i]];
        fi[i] = Lanes{};
    }
    fft::Butterflies(fr, fi, kCount, fft::Twiddles(kLog2, false));

    // Keep the pass band, bit-reversed for the inverse transform.
    Lanes* ir = s.Array(3);
    Lanes* ii = s.Array(4);
    for (int i = 0; i < kCount; ++i) {
        const int k = reversal[i];
        ir[i] = keep[k] ? fr[k] : Lanes{};
        ii[i] = keep[k] ? fi[k] : Lanes{};
    }
    fft::Butterflies(ir, ii, kCount, fft::Twiddles(kLog2, true));

    for (int t = 0; t < series.nt; ++t) {
        const Lanes filtered = ir[t] / static_cast<double>(kCount);
        const double sign = (t % 2 == 0) ? 1.0 : -1.0;
        Voxel* row = series.data + static_cast<int64_t>(t) * series.volumeVoxels + first;
        for (int l = 0; l < lanes; ++l) {
            const double value = sign * filtered[l] + level[l];
            if constexpr (std::is_same_v<Voxel, int16_t>)
                row[l] = TruncateToInt16(value);
            else
                row[l] = static_cast<float>(value);
        }
    }
}

template <typename Voxel>
void FilterAll(const SeriesView<Voxel>& series, const bool* keep) {
    const int64_t blocks = (series.volumeVoxels + kLanes - 1) / kLanes;
    ParallelFor(blocks, [&](int64_t begin, int64_t end) {
        Scratch scratch;  // per chunk of blocks, never per voxel
        for (int64_t b = begin; b < end; ++b) FilterBlock(series, b * kLanes, keep, scratch);
    });
}

// A scaled series filtered as values: read into float values, filtered, and stored back.
void FilterScaledSeries(nifti_image* image, int64_t volumeVoxels, int nt, VoxelScaling scaling, const bool* keep) {
    const int64_t count = volumeVoxels * nt;
    if (image->datatype == DT_FLOAT32_CODE) {
        float* data = static_cast<float*>(image->data);
        ParallelFor(count, [&](int64_t b, int64_t e) {
            for (int64_t v = b; v < e; ++v) data[v] = static_cast<float>(data[v] * scaling.slope + scaling.intercept);
        }, 1 << 15);
        FilterAll(SeriesView<float>{data, volumeVoxels, nt}, keep);
        MarkUnscaled(*image);
        return;
    }
    std::vector<float> values(static_cast<size_t>(count));
    int16_t* stored = static_cast<int16_t*>(image->data);
    ParallelFor(count, [&](int64_t b, int64_t e) {
        ConvertVoxelsToFloat(DT_INT16_CODE, stored, b, e - b, scaling, values.data() + b);
    }, 1 << 15);
    FilterAll(SeriesView<float>{values.data(), volumeVoxels, nt}, keep);
    ValueRange range;
    std::mutex rangeLock;
    ParallelFor(count, [&](int64_t b, int64_t e) {
        ValueRange part;
        for (int64_t v = b; v < e; ++v) part.Add(values[static_cast<size_t>(v)]);
        std::lock_guard<std::mutex> hold(rangeLock);
        range.Add(part);
    }, 1 << 15);
    const VoxelScaling out = Int16OutputScaling(range, scaling);
    ParallelFor(count, [&](int64_t b, int64_t e) {
        for (int64_t v = b; v < e; ++v) stored[v] = StoredInt16(values[static_cast<size_t>(v)], out);
    }, 1 << 15);
    SetScaling(*image, out);
}

bool RangeInsideSpectrum(int start, int end) { return start > end || (start >= 0 && end < kCount); }

// The offset of frequency f from the zero-frequency bin before truncation: TR x 512 x f + 0.5.
double BinPosition(double repetitionTime, double frequency) { return repetitionTime * kCount * frequency + 0.5; }

}  // namespace

BandPassBinsResult BandPassBinsFromHertz(double lowHz, double highHz, double repetitionTime) {
    BandPassBinsResult result;
    constexpr int zeroBin = kCount / 2;
    if (!(lowHz >= 0.0)) {
        result.problem = BandPassBinsProblem::NegativeLowFrequency;
    } else if (!(highHz > lowHz)) {
        result.problem = BandPassBinsProblem::HighNotAboveLow;
    } else if (!(repetitionTime > 0.0)) {
        result.problem = BandPassBinsProblem::RepetitionTimeNotPositive;
    } else if (BinPosition(repetitionTime, highHz) >= zeroBin) {
        // Bins 256 - k .. 256 + k lie in the spectrum's 0..511 while k <= 255.
        result.problem = BandPassBinsProblem::HighPastSpectrumEnd;
        result.limitHz = (zeroBin - 0.5) / (kCount * repetitionTime);
    } else {
        const int low = static_cast<int>(BinPosition(repetitionTime, lowHz));
        const int high = static_cast<int>(BinPosition(repetitionTime, highHz));
        BANDPASSPAR bins;
        bins.nBand1Start = zeroBin - high;
        bins.nBand1End = zeroBin - low;
        bins.nBand2Start = zeroBin + low;
        bins.nBand2End = zeroBin + high;
        if (BandKeepsAFrequencyOfSeries(bins, kCount)) {
            result.bins = bins;
        } else {
            result.problem = BandPassBinsProblem::NoBinAboveZeroFrequency;
            result.limitHz = 0.5 / (kCount * repetitionTime);
        }
    }
    return result;
}

int BandPassTimePoints(const nifti_image& series) { return series.dim[4] > 0 ? series.dim[4] : 1; }

bool BandKeepsAFrequencyOfSeries(const BANDPASSPAR& bins, int timePoints) {
    constexpr int zeroBin = kCount / 2;
    for (int m = 1; m <= timePoints / 2; ++m) {
        // trunc(512 m / timePoints + 0.5), worked in integers.
        const int offset = (2 * kCount * m + timePoints) / (2 * timePoints);
        const bool above = bins.nBand2Start <= zeroBin + offset && zeroBin + offset <= bins.nBand2End;
        const bool below = bins.nBand1Start <= zeroBin - offset && zeroBin - offset <= bins.nBand1End;
        if (above || below) return true;
    }
    return false;
}

nifti_image* QZ_fMRIProcessing::BandPassFilter(nifti_image* image, BANDPASSPAR* par) {
    if (image == nullptr || par == nullptr) {
        ShowMessage("The band-pass filter was given no series or no band; nothing was filtered.");
        return nullptr;
    }
    // Only int16 and float32 series are filtered; any other image is returned untouched.
    if (image->datatype != DT_INT16_CODE && image->datatype != DT_FLOAT32_CODE) return image;
    if (!RangeInsideSpectrum(par->nBand1Start, par->nBand1End) ||
        !RangeInsideSpectrum(par->nBand2Start, par->nBand2End)) {
        ShowMessage("The band-pass range lies outside the 512-point spectrum (bins 0 to 511): check the "
                    "frequencies against the repetition time. The series was not filtered.");
        return nullptr;
    }
    const int nt = BandPassTimePoints(*image);
    if (nt > kCount) {
        ShowMessage("The series has " + std::to_string(nt) +
                    " time points; the band-pass filter handles at most 512. The series was not filtered.");
        return nullptr;
    }
    const int64_t volumeVoxels = static_cast<int64_t>(image->nx) * image->ny * image->nz;
    if (image->data == nullptr || volumeVoxels <= 0 || NiftiDataBytes(image) < volumeVoxels * nt * image->nbyper) {
        ShowMessage("The series to filter holds no voxels, or fewer than its dimensions say; nothing was filtered.");
        return nullptr;
    }

    bool keep[kCount] = {};
    for (int k = par->nBand1Start; k <= par->nBand1End; ++k) keep[k] = true;
    for (int k = par->nBand2Start; k <= par->nBand2End; ++k) keep[k] = true;

    const VoxelScaling scaling = ScalingOf(*image);
    if (!IsUnscaled(scaling))
        FilterScaledSeries(image, volumeVoxels, nt, scaling, keep);
    else if (image->datatype == DT_INT16_CODE)
        FilterAll(SeriesView<int16_t>{static_cast<int16_t*>(image->data), volumeVoxels, nt}, keep);
    else
        FilterAll(SeriesView<float>{static_cast<float*>(image->data), volumeVoxels, nt}, keep);
    return image;
}
