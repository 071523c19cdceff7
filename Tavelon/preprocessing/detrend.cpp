// Cubic detrending: a cubic in the volume number t is fitted by least squares to every voxel's
// series (one projection of the series, the solution of the normal equations), and each volume is
// then written again with c1 t + c2 t^2 + c3 t^3 taken out (the level c0 is kept). Both work on the
// voxels' values, stored x slope + intercept: the series' scaling enters the coefficients, each
// volume's its removal, and an int16 output is stored with a scaling that holds its values.
#include "QZ_fMRIProcessing.h"
#include "frame/input_copy.h"
#include "frame/saturating_cast.h"
#include "frame/wide_vectors.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "preprocessing/image_names.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/voxel_values.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The least-squares projection P = (V'V)^-1 V' of V = [1 t t^2 t^3], t = 0 .. nt - 1, row-major
// 4 x nt. It is solved by a column-pivoting Householder QR on the columns scaled to [0, 1] (u = t /
// (nt - 1)), whose condition is small, and scaled back: the same fit as the normal equations in
// exact arithmetic, without their ill-conditioning (powers of t up to t^6 in the normal matrix).
void CubicProjection(int nt, double* projection) {
    const double scale = nt > 1 ? 1.0 / (nt - 1) : 1.0;
    Eigen::MatrixXd basis(nt, 4);
    for (int t = 0; t < nt; ++t) {
        const double u = t * scale;
        basis(t, 0) = 1.0;
        basis(t, 1) = u;
        basis(t, 2) = u * u;
        basis(t, 3) = u * u * u;
    }
    const Eigen::MatrixXd scaled =
        basis.colPivHouseholderQr().solve(Eigen::MatrixXd::Identity(nt, nt));  // 4 x nt
    double power = 1.0;
    for (int k = 0; k < 4; ++k, power *= scale)
        for (int t = 0; t < nt; ++t) projection[k * static_cast<size_t>(nt) + t] = scaled(k, t) * power;
}

// Coefficients of voxels [first, first + count), count <= kFitBlock: four accumulators per voxel
// stay in cache while the volumes are read row by row, each voxel's sums in t order (so the result
// does not depend on the blocks or the threads).
constexpr int64_t kFitBlock = 512;

// The series' scaling enters after the sums: the fit is linear, so the coefficients of the values
// s x + i are s times those of the stored numbers, plus i in the level (the projection of a
// constant is the level alone). An unscaled series multiplies by 1 and adds 0: its bits stay.

template <typename Value>
inline __attribute__((always_inline)) void FitBlockOf(const Value* data, int64_t volumeVoxels, int nt,
                                                      const double* projection, int64_t first, int64_t count,
                                                      VoxelScaling scale, LINEARTRENDPAR* trends, float* rows) {
    alignas(64) double c0[kFitBlock] = {}, c1[kFitBlock] = {}, c2[kFitBlock] = {}, c3[kFitBlock] = {};
    for (int t = 0; t < nt; ++t) {
        const Value* row = data + static_cast<int64_t>(t) * volumeVoxels + first;
        const double p0 = projection[t], p1 = projection[nt + t], p2 = projection[2 * nt + t],
                     p3 = projection[3 * nt + t];
        for (int64_t v = 0; v < count; ++v) {
            const double y = static_cast<double>(row[v]);
            c0[v] += p0 * y;
            c1[v] += p1 * y;
            c2[v] += p2 * y;
            c3[v] += p3 * y;
        }
    }
    for (int64_t v = 0; v < count; ++v) {
        c0[v] = c0[v] * scale.slope + scale.intercept;
        c1[v] *= scale.slope;
        c2[v] *= scale.slope;
        c3[v] *= scale.slope;
    }
    for (int64_t v = 0; v < count; ++v) {
        float* coef = trends[first + v].fCoef;
        coef[0] = static_cast<float>(c0[v]);
        coef[1] = static_cast<float>(c1[v]);
        coef[2] = static_cast<float>(c2[v]);
        coef[3] = static_cast<float>(c3[v]);
    }
    for (int64_t v = 0; v < count; ++v) {
        rows[first + v] = static_cast<float>(c1[v]);
        rows[volumeVoxels + first + v] = static_cast<float>(c2[v]);
        rows[2 * volumeVoxels + first + v] = static_cast<float>(c3[v]);
    }
}

// Built for the instruction sets (frame/wide_vectors.h).
template <typename Value>
TAVELON_WIDE_VECTORS void FitBlockWide(
    const Value* data, int64_t volumeVoxels, int nt, const double* projection, int64_t first, int64_t count,
    VoxelScaling scale, LINEARTRENDPAR* trends, float* rows) {
    FitBlockOf(data, volumeVoxels, nt, projection, first, count, scale, trends, rows);
}

template <typename Value>
__attribute__((target_clones("avx2", "default"))) void FitBlockNarrow(const Value* data, int64_t volumeVoxels, int nt,
                                                                     const double* projection, int64_t first,
                                                                     int64_t count, VoxelScaling scale,
                                                                     LINEARTRENDPAR* trends, float* rows) {
    FitBlockOf(data, volumeVoxels, nt, projection, first, count, scale, trends, rows);
}

template <typename Value>
void FitBlock(const Value* data, int64_t volumeVoxels, int nt, const double* projection, int64_t first, int64_t count,
              VoxelScaling scale, LINEARTRENDPAR* trends, float* rows) {
    if (HasWideVectors()) FitBlockWide(data, volumeVoxels, nt, projection, first, count, scale, trends, rows);
    else FitBlockNarrow(data, volumeVoxels, nt, projection, first, count, scale, trends, rows);
}

// Every voxel's coefficients as the projection of its series, blocks of voxels on all cores.
template <typename Value>
void FitByProjection(const Value* data, int64_t volumeVoxels, int nt, const double* projection, VoxelScaling scale,
                     LINEARTRENDPAR* trends, float* rows) {
    ParallelFor(
        volumeVoxels,
        [&](int64_t begin, int64_t end) {
            for (int64_t first = begin; first < end; first += kFitBlock)
                FitBlock(data, volumeVoxels, nt, projection, first, std::min(kFitBlock, end - first), scale, trends,
                         rows);
        },
        kFitBlock * 4);
}

// One volume less its trend at time t, voxels [begin, end): y - (c1 t + c2 t^2 + c3 t^3) in double,
// y the voxel's value (stored x slope + intercept), written as float32 or as int16 stored under the
// output's scaling, rounded half away from zero. The coefficients come from the fit's three rows of
// voxels (`rows`, `rowStride` apart) when it has them, so the loop runs on vector lanes; else from
// the 28-byte trend records, a scalar loop filling blocks that the vector loop then takes. An int16
// output also keeps the lowest and highest stored number before saturation, so a value the scaling
// cannot hold is told, never clipped unseen.
struct RemovalScales {
    VoxelScaling in;   // the volume's
    VoxelScaling out;  // the int16 output's
};

struct StoredBounds {
    double low = 0.0, high = 0.0;
    bool Overflowed() const { return low <= -32769.0 || high >= 32768.0; }
};

template <typename Out, bool kScaled>
inline __attribute__((always_inline)) void WriteDetrended(double value, const RemovalScales& scales, Out* to,
                                                          double& low, double& high) {
    if constexpr (std::is_same_v<Out, float>) {
        *to = static_cast<float>(value);
    } else {
        // StoredInt16, with the stored numbers' range kept before they are saturated.
        const double rounded = RoundedStoredNumber(value, kScaled ? scales.out : VoxelScaling{});
        if constexpr (kScaled) {
            low = rounded < low ? rounded : low;
            high = rounded > high ? rounded : high;
        }
        *to = SaturatedInt16(rounded);
    }
}

template <bool kScaled, typename In>
inline __attribute__((always_inline)) double ValueOf(In stored, const RemovalScales& scales) {
    if constexpr (kScaled) return static_cast<double>(stored) * scales.in.slope + scales.in.intercept;
    return static_cast<double>(stored);
}

// The bounds of the stored numbers of voxels [begin, end). The scaled loop tracks them as it stores;
// the unscaled one, kept as lean as it was, is looked at after, in cache: an end of int16's range
// stored there may be a value clipped (an output that merely reaches it keeps its bytes).
template <typename Out, bool kScaled>
inline __attribute__((always_inline)) StoredBounds BoundsOf(const Out* out, int64_t begin, int64_t end, double low,
                                                           double high) {
    if constexpr (kScaled || !std::is_same_v<Out, int16_t>) {
        return {low, high};
    } else {
        int ends = 0;
        for (int64_t i = begin; i < end; ++i) ends |= (out[i] == 32767) | (out[i] == -32768);
        return ends != 0 ? StoredBounds{-32769.0, 32768.0} : StoredBounds{};
    }
}

template <typename In, typename Out, bool kScaled>
inline __attribute__((always_inline)) StoredBounds RemoveTrendOf(const In* in, Out* out, const LINEARTRENDPAR* trend,
                                                                 const float* rows, int64_t rowStride, double t,
                                                                 const RemovalScales& scales, int64_t begin,
                                                                 int64_t end) {
    constexpr int64_t kBlock = 256;
    const double tSquared = t * t;
    const double tCubed = t * t * t;
    double low = 0.0, high = 0.0;
    if (rows != nullptr) {
        const float* c1 = rows;
        const float* c2 = rows + rowStride;
        const float* c3 = rows + 2 * rowStride;
        for (int64_t i = begin; i < end; ++i) {
            const double trendAt = c1[i] * t + c2[i] * tSquared + c3[i] * tCubed;
            WriteDetrended<Out, kScaled>(ValueOf<kScaled>(in[i], scales) - trendAt, scales, out + i, low, high);
        }
        return BoundsOf<Out, kScaled>(out, begin, end, low, high);
    }
    alignas(64) double trendAt[kBlock];
    for (int64_t first = begin; first < end; first += kBlock) {
        const int64_t count = std::min(kBlock, end - first);
        for (int64_t i = 0; i < count; ++i) {
            const float* c = trend[first + i].fCoef;
            trendAt[i] = c[1] * t + c[2] * tSquared + c[3] * tCubed;
        }
        const In* from = in + first;
        Out* to = out + first;
        for (int64_t i = 0; i < count; ++i)
            WriteDetrended<Out, kScaled>(ValueOf<kScaled>(from[i], scales) - trendAt[i], scales, to + i, low, high);
    }
    return BoundsOf<Out, kScaled>(out, begin, end, low, high);
}

// Built for the instruction sets (frame/wide_vectors.h).
template <typename In, typename Out, bool kScaled>
TAVELON_WIDE_VECTORS StoredBounds RemoveTrendWide(
    const In* in, Out* out, const LINEARTRENDPAR* trend, const float* rows, int64_t rowStride, double t,
    const RemovalScales& scales, int64_t begin, int64_t end) {
    return RemoveTrendOf<In, Out, kScaled>(in, out, trend, rows, rowStride, t, scales, begin, end);
}

template <typename In, typename Out, bool kScaled>
__attribute__((target_clones("avx2", "default"))) StoredBounds RemoveTrendNarrow(
    const In* in, Out* out, const LINEARTRENDPAR* trend, const float* rows, int64_t rowStride, double t,
    const RemovalScales& scales, int64_t begin, int64_t end) {
    return RemoveTrendOf<In, Out, kScaled>(in, out, trend, rows, rowStride, t, scales, begin, end);
}

template <typename In, typename Out, bool kScaled>
StoredBounds RemoveTrend(const In* in, Out* out, const LINEARTRENDPAR* trend, const float* rows, int64_t rowStride,
                         double t, const RemovalScales& scales, int64_t begin, int64_t end) {
    if (HasWideVectors())
        return RemoveTrendWide<In, Out, kScaled>(in, out, trend, rows, rowStride, t, scales, begin, end);
    return RemoveTrendNarrow<In, Out, kScaled>(in, out, trend, rows, rowStride, t, scales, begin, end);
}

// Removes the trend from every voxel; for an int16 output, whether a stored number fell outside
// -32768..32767 under `scales.out`.
template <typename In, bool kScaled>
bool RemoveTrendOnAllCores(const In* in, void* out, bool floatOutput, const LINEARTRENDPAR* trend, const float* rows,
                           int64_t rowStride, int t, const RemovalScales& scales, int64_t voxels) {
    // One volume is a few hundred thousand multiply-adds: large chunks, so the threads' start-up
    // does not cost more than the work.
    constexpr int64_t kVolumeGrain = 1 << 15;
    std::mutex boundsLock;
    bool overflowed = false;
    ParallelFor(
        voxels,
        [&](int64_t b, int64_t e) {
            if (floatOutput) {
                RemoveTrend<In, float, kScaled>(in, static_cast<float*>(out), trend, rows, rowStride, t, scales, b, e);
                return;
            }
            const StoredBounds bounds =
                RemoveTrend<In, int16_t, kScaled>(in, static_cast<int16_t*>(out), trend, rows, rowStride, t, scales,
                                                  b, e);
            if (bounds.Overflowed()) {
                std::lock_guard<std::mutex> hold(boundsLock);
                overflowed = true;
            }
        },
        kVolumeGrain);
    return overflowed;
}

// The range of the volume's detrended values, for the scaling of an output that its input's cannot hold.
template <typename In>
ValueRange DetrendedRange(const In* in, const LINEARTRENDPAR* trend, const float* rows, int64_t rowStride, int t,
                          VoxelScaling scaling, int64_t voxels) {
    std::mutex rangeLock;
    ValueRange range;
    const double tt = t;
    ParallelFor(
        voxels,
        [&](int64_t b, int64_t e) {
            ValueRange part;
            for (int64_t i = b; i < e; ++i) {
                const float* c = rows != nullptr ? nullptr : trend[i].fCoef;
                const double c1 = rows != nullptr ? rows[i] : c[1];
                const double c2 = rows != nullptr ? rows[rowStride + i] : c[2];
                const double c3 = rows != nullptr ? rows[2 * rowStride + i] : c[3];
                const double value = static_cast<double>(in[i]) * scaling.slope + scaling.intercept;
                part.Add(value - (c1 * tt + c2 * tt * tt + c3 * tt * tt * tt));
            }
            std::lock_guard<std::mutex> hold(rangeLock);
            range.Add(part);
        },
        1 << 15);
    return range;
}

// The volume detrended into `out`: float32 values, or int16 under the volume's own scaling where it
// holds every value, else under one chosen for the values (Int16OutputScaling). The int16 output's
// scaling is returned.
template <typename In>
VoxelScaling RemoveTrendFromVolume(const In* in, void* out, bool floatOutput, const LINEARTRENDPAR* trend,
                                   const float* rows, int64_t rowStride, int t, VoxelScaling scaling,
                                   int64_t voxels) {
    RemovalScales scales{scaling, scaling};
    const bool scaled = !IsUnscaled(scaling);
    const bool overflowed =
        scaled ? RemoveTrendOnAllCores<In, true>(in, out, floatOutput, trend, rows, rowStride, t, scales, voxels)
               : RemoveTrendOnAllCores<In, false>(in, out, floatOutput, trend, rows, rowStride, t, scales, voxels);
    if (floatOutput || !overflowed) return scaling;
    scales.out = Int16OutputScaling(DetrendedRange(in, trend, rows, rowStride, t, scaling, voxels), scaling);
    // An unscaled output that only reached an end of the range keeps its scaling and its bytes.
    if (scaled || !IsUnscaled(scales.out))
        RemoveTrendOnAllCores<In, true>(in, out, floatOutput, trend, rows, rowStride, t, scales, voxels);
    return scales.out;
}

}  // namespace

int QZ_fMRIProcessing::ObtainDetrendInfo(nifti_image* series, short** trendBuf, LINEARTRENDPAR** trendPar) {
    if (series == nullptr || series->data == nullptr) {
        ShowMessage("No series was given to detrend; no trend was fitted.");
        return 0;
    }
    if (series->datatype != DT_INT16_CODE && series->datatype != DT_FLOAT32_CODE) {
        ShowMessage("The series to detrend is neither int16 nor float32; no trend was fitted.");
        return 0;
    }
    const int nt = series->dim[4] > 0 ? series->dim[4] : 1;
    const int64_t volumeVoxels = static_cast<int64_t>(series->nx) * series->ny * series->nz;
    if (volumeVoxels <= 0 || NiftiDataBytes(series) < volumeVoxels * nt * series->nbyper) {
        ShowMessage("The series to detrend holds no voxels, or fewer than its dimensions say; no trend was fitted.");
        return 0;
    }

    // Made at the first call and grown for a larger series (never written past).
    pTrendBuf.Grow(static_cast<size_t>(nt));
    LINEARTRENDPAR* trends = pTrendPar.Grow(static_cast<size_t>(volumeVoxels));

    // Power sums sum(t^k), k = 1..6, each power formed exactly in 64-bit integers.
    double powerSums[6] = {};
    for (int64_t t = 0; t < nt; ++t) {
        int64_t power = 1;
        for (int k = 0; k < 6; ++k) {
            power *= t;
            powerSums[k] += static_cast<double>(power);
        }
    }
    // Normal matrix, the same for every voxel.
    double normal[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) normal[i * 4 + j] = (i + j == 0) ? static_cast<double>(nt) : powerSums[i + j - 1];
    const double det = Determinant4(4, normal);

    // The least-squares fit is linear in the series: every voxel's coefficients are one 4 x nt
    // projection of its values, computed once. When the normal matrix is singular (fewer than four
    // volumes) every coefficient is 0.
    std::vector<double> projection(4 * static_cast<size_t>(nt), 0.0);
    if (det != 0.0) CubicProjection(nt, projection.data());

    // The rows are made again by every fit; until they are complete no removal reads them.
    nTrendRowVoxels = 0;
    float* rows = pTrendRows.Grow(3 * static_cast<size_t>(volumeVoxels));
    const VoxelScaling scaling = ScalingOf(*series);
    if (series->datatype == DT_FLOAT32_CODE)
        FitByProjection(static_cast<const float*>(series->data), volumeVoxels, nt, projection.data(), scaling, trends,
                        rows);
    else
        FitByProjection(static_cast<const int16_t*>(series->data), volumeVoxels, nt, projection.data(), scaling,
                        trends, rows);
    nTrendRowVoxels = volumeVoxels;

    if (trendBuf != nullptr) *trendBuf = pTrendBuf.get();
    if (trendPar != nullptr) *trendPar = trends;
    return 1;
}

nifti_image* QZ_fMRIProcessing::DetrendVolume(nifti_image* volume, int t, LINEARTRENDPAR* trend, bool floatOutput) {
    if (volume == nullptr || trend == nullptr || volume->data == nullptr) return nullptr;
    if (volume->datatype != DT_INT16_CODE && volume->datatype != DT_FLOAT32_CODE) {
        // Never hand back the previous call's image: a caller would write it again under the old name.
        ShowMessage("The volume to detrend is neither int16 nor float32; it was not detrended.");
        return nullptr;
    }
    const int64_t voxels = static_cast<int64_t>(volume->nx) * volume->ny * volume->nz;
    if (voxels <= 0 || NiftiDataBytes(volume) < voxels * volume->nbyper) return nullptr;
    if (trend == pTrendPar.get() && static_cast<size_t>(voxels) > pTrendPar.capacity()) {
        ShowMessage("The volume to detrend is larger than the fitted series; it was not detrended.");
        return nullptr;
    }

    // A caller may hand back the previous output as the volume; the output's voxels are remade
    // before the volume is read, so such a volume is read from a copy.
    InputCopy handedBack;
    volume = handedBack.Readable(volume, pDetrendImage);
    if (pDetrendImage == nullptr) pDetrendImage = new nifti_image();
    // The previous output's buffer is kept for an output of the same size (every volume of a series):
    // no fresh pages to fault in per volume.
    const int64_t previousBytes = pDetrendImage->data != nullptr ? NiftiDataBytes(pDetrendImage) : -1;
    pNiftiIO->NiftiParCopy(pDetrendImage, volume);
    // The output's type is the method's, whatever the volume's: int16 for Detrend, float32 for Detrendfloat.
    pDetrendImage->datatype = floatOutput ? DT_FLOAT32_CODE : DT_INT16_CODE;
    pDetrendImage->nbyper = floatOutput ? 4 : 2;
    // Output names: "D" inserted after the last path separator, beside the source. A one-file image
    // names both files from its image-file name.
    const std::u16string iname = NameOf(volume->iname, volume->iname_len);
    const std::u16string fname = volume->nifti_type == 1 ? iname : NameOf(volume->fname, volume->fname_len);
    SetNiftiNames(pDetrendImage, InsertPrefixAfterLastSeparator(fname, u'D'),
                  InsertPrefixAfterLastSeparator(iname, u'D'));
    const int64_t bytes = NiftiDataBytes(pDetrendImage);
    if (bytes == previousBytes) {
        // Every voxel of the volume is written below; only bytes past them (more than one volume) are cleared.
        const int64_t written = voxels * pDetrendImage->nbyper;
        if (bytes > written) std::memset(static_cast<char*>(pDetrendImage->data) + written, 0, bytes - written);
    } else {
        std::free(pDetrendImage->data);
        pDetrendImage->data = std::calloc(static_cast<size_t>(std::max<int64_t>(bytes, 1)), 1);
        if (pDetrendImage->data == nullptr) {
            ShowMemoryShortage("Not enough memory for the detrended volume.");
            return nullptr;
        }
    }

    // The object's own records are read from the rows the fit wrote beside them, when that fit was of
    // this many voxels.
    const bool ownFit = trend == pTrendPar.get() && nTrendRowVoxels == voxels;
    const float* rows = ownFit ? pTrendRows.get() : nullptr;
    const VoxelScaling scaling = ScalingOf(*volume);
    const VoxelScaling stored =
        volume->datatype == DT_FLOAT32_CODE
            ? RemoveTrendFromVolume(static_cast<const float*>(volume->data), pDetrendImage->data, floatOutput, trend,
                                    rows, voxels, t, scaling, voxels)
            : RemoveTrendFromVolume(static_cast<const int16_t*>(volume->data), pDetrendImage->data, floatOutput,
                                    trend, rows, voxels, t, scaling, voxels);
    // A float output holds its values; an int16 one says the scaling it was stored with.
    if (floatOutput) MarkUnscaled(*pDetrendImage);
    else SetScaling(*pDetrendImage, stored);
    return pDetrendImage;
}

nifti_image* QZ_fMRIProcessing::Detrend(nifti_image* volume, int t, LINEARTRENDPAR* trend) {
    return DetrendVolume(volume, t, trend, false);
}

nifti_image* QZ_fMRIProcessing::Detrendfloat(nifti_image* volume, int t, LINEARTRENDPAR* trend) {
    return DetrendVolume(volume, t, trend, true);
}
