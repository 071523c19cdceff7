// Cubic detrending: a cubic in the volume number t is fitted by least squares to every voxel's
// series (normal equations from the power sums of t, solved by Cramer's rule), and each volume is
// then written again with c1 t + c2 t^2 + c3 t^3 taken out (the level c0 is kept).
#include "QZ_fMRIProcessing.h"
#include "frame/input_copy.h"
#include "frame/saturating_cast.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/parallel_for.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::u16string NameOf(const char16_t* name, int32_t length) {
    if (name == nullptr || length <= 0) return {};
    return std::u16string(name, static_cast<size_t>(length));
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

    // t^i as products of doubles.
    std::vector<double> t1(static_cast<size_t>(nt)), t2(static_cast<size_t>(nt)), t3(static_cast<size_t>(nt));
    for (int t = 0; t < nt; ++t) {
        const double td = t;
        t1[t] = td;
        t2[t] = td * td;
        t3[t] = td * td * td;
    }

    const bool floats = series->datatype == DT_FLOAT32_CODE;
    const int16_t* data = static_cast<const int16_t*>(series->data);
    const float* floatData = static_cast<const float*>(series->data);
    constexpr int64_t kGrain = 2048;
    ParallelFor(
        volumeVoxels,
        [&](int64_t begin, int64_t end) {
            const int64_t count = end - begin;
            // Per-chunk right-hand sums; volumes are read row by row, each voxel's sums in t order.
            std::vector<double> s0(static_cast<size_t>(count)), s1(static_cast<size_t>(count)),
                s2(static_cast<size_t>(count)), s3(static_cast<size_t>(count));
            for (int t = 0; t < nt; ++t) {
                const int64_t offset = static_cast<int64_t>(t) * volumeVoxels + begin;
                const int16_t* row = data + offset;
                const float* floatRow = floatData + offset;
                const double a = t1[t], b = t2[t], c = t3[t];
                for (int64_t v = 0; v < count; ++v) {
                    const double y = floats ? static_cast<double>(floatRow[v]) : static_cast<double>(row[v]);
                    s0[v] += y;
                    s1[v] += y * a;
                    s2[v] += y * b;
                    s3[v] += y * c;
                }
            }
            for (int64_t v = 0; v < count; ++v) {
                float* coef = trends[begin + v].fCoef;
                if (det == 0.0) {
                    coef[0] = coef[1] = coef[2] = coef[3] = 0.0f;
                    continue;
                }
                const double rhs[4] = {s0[v], s1[v], s2[v], s3[v]};
                double replaced[16];
                for (int k = 0; k < 4; ++k) {
                    std::copy(normal, normal + 16, replaced);
                    for (int i = 0; i < 4; ++i) replaced[i * 4 + k] = rhs[i];
                    coef[k] = static_cast<float>(Determinant4(4, replaced) / det);
                }
            }
        },
        kGrain);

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
    std::free(pDetrendImage->data);
    pDetrendImage->data = std::calloc(static_cast<size_t>(std::max<int64_t>(NiftiDataBytes(pDetrendImage), 1)), 1);
    if (pDetrendImage->data == nullptr) {
        ShowMessage("Not enough memory for the detrended volume.");
        return nullptr;
    }

    const bool floatInput = volume->datatype == DT_FLOAT32_CODE;
    const int16_t* in = static_cast<const int16_t*>(volume->data);
    const float* floatIn = static_cast<const float*>(volume->data);
    const double td = t;
    const double tSquared = td * td;
    const double tCubed = td * td * td;
    auto detrended = [&](int64_t v) {
        const float* c = trend[v].fCoef;
        const double y = floatInput ? static_cast<double>(floatIn[v]) : static_cast<double>(in[v]);
        return y - (c[1] * td + c[2] * tSquared + c[3] * tCubed);
    };
    // One volume is a few hundred thousand multiply-adds: large chunks, so the threads' start-up
    // does not cost more than the work.
    constexpr int64_t kVolumeGrain = 1 << 16;
    if (floatOutput) {
        float* out = static_cast<float*>(pDetrendImage->data);
        ParallelFor(
            voxels, [&](int64_t b, int64_t e) {
                for (int64_t v = b; v < e; ++v) out[v] = static_cast<float>(detrended(v));
            },
            kVolumeGrain);
    } else {
        int16_t* out = static_cast<int16_t*>(pDetrendImage->data);
        ParallelFor(
            voxels, [&](int64_t b, int64_t e) {
                for (int64_t v = b; v < e; ++v) out[v] = RoundHalfAwayToInt16(detrended(v));
            },
            kVolumeGrain);
    }
    return pDetrendImage;
}

nifti_image* QZ_fMRIProcessing::Detrend(nifti_image* volume, int t, LINEARTRENDPAR* trend) {
    return DetrendVolume(volume, t, trend, false);
}

nifti_image* QZ_fMRIProcessing::Detrendfloat(nifti_image* volume, int t, LINEARTRENDPAR* trend) {
    return DetrendVolume(volume, t, trend, true);
}
