// Covariate regression: per voxel, least squares of the voxel's series on the volume's motion
// parameters and mean signals (global, white matter, CSF), fitted over all volumes of a subject
// (ObtainRegressCoef / ObtainRegressCoefNew, one call per volume, solved at the last one) and then
// removed volume by volume (RegressOutCov / RegressOutCovNew), keeping the fitted intercept. A
// regressor that carries nothing beyond the others (zero, constant, a copy of another) is left out
// of the fit with coefficient 0 and named in a note: the fit is then least squares on the others,
// which span the same (CovariateFit::SharedColumns).
//
// Inside voxels: mask byte nonzero (so a 0/255 mask works like a 0/1 mask) and non-negative
// white-matter and CSF values; the same rule for the mean signals, the fit, the solve and the removal.
// The tissue maps are read as values of any plain number type (regression_inputs.h): two unscaled
// uint8 maps as their bytes, which are never negative, so the mask alone decides; any other pair as
// float values. A voxel whose value is not finite (NaN or infinite, in a
// float32 volume) is left out of that volume's mean signals and of its own fit, and keeps its value in
// the output, so one bad voxel cannot spoil the regressors of every other voxel; the fit says how many
// such values the series held.
#include "QZ_fMRIProcessing.h"
#include "frame/beyond_precision.h"
#include "frame/independent_columns.h"
#include "frame/input_copy.h"
#include "frame/saturating_cast.h"
#include "frame/wide_vectors.h"
#include "nuisance_regression_fit.h"
#include "regression_inputs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Where the regressors of a volume sit in its MOTIONPAR record.
struct CovariateLayout {
    int k = 0;            // number of regressors x_0..x_(k-1)
    int globalSlot = -1;  // -1: not a regressor
    int wmSlot = -1;
    int csfSlot = -1;

    // "motion parameter 2", "the global mean signal", ... of slot j.
    std::string NameOf(int j) const {
        if (j == globalSlot) return "the global mean signal";
        if (j == wmSlot) return "the mean white-matter signal";
        if (j == csfSlot) return "the mean CSF signal";
        return "motion parameter " + std::to_string(j + 1);
    }
    // Slot j as a person knows the regressor: "motion column 2", "the CSF segment's mean signal".
    std::string RegressorName(int j) const {
        if (j == globalSlot) return "the global mean signal";
        if (j == wmSlot) return "the white-matter segment's mean signal";
        if (j == csfSlot) return "the CSF segment's mean signal";
        return "motion column " + std::to_string(j + 1);
    }
};

// ObtainRegressCoef / RegressOutCov: six motion parameters, global, white matter, CSF.
CovariateLayout FixedLayout() { return {9, 6, 7, 8}; }

// ObtainRegressCoefNew / RegressOutCovNew: motion in 0..5 when chosen, then each chosen mean in the
// next free slot (without motion they start at slot 0, over the motion values).
CovariateLayout LayoutOf(const REGINFO& info) {
    CovariateLayout layout;
    int next = info.nMotion == 1 ? 6 : 0;
    if (info.nGlobal == 1) layout.globalSlot = next++;
    if (info.nWhiteMatter == 1) layout.wmSlot = next++;
    if (info.nCSF == 1) layout.csfSlot = next++;
    layout.k = next;
    return layout;
}

// The inputs of one covariate-regression call, checked.
struct CovariateInputs {
    int64_t voxels = 0;
    VolumeValues y;
    const uint8_t* mask = nullptr;
    TissueValues wm, csf;
    bool floatMaps = false;  // both maps read as float values, else both as bytes
    bool InMask(int64_t v) const {
        if (mask[v] == 0) return false;
        return !floatMaps || (wm(v) >= 0.0 && csf(v) >= 0.0);
    }
    bool Finite(int64_t v) const { return std::isfinite(y(v)); }
    bool Inside(int64_t v) const { return InMask(v) && Finite(v); }
};

// Reads the inputs; shows a message and returns false when one is missing or cannot be read.
bool ReadCovariateInputs(QZ_fMRIProcessing& q, nifti_image* volume, nifti_image* mask, nifti_image* wmMap,
                         nifti_image* csfMap, CovariateInputs& in) {
    in.voxels = VolumeVoxels(volume);
    in.y = ReadVolumeValues(volume, in.voxels);
    if (!in.y) {
        q.ShowMessage("The volume to regress is missing or holds no numbers (integer or float); it was not used.");
        return false;
    }
    in.mask = MaskBytes(mask, volume);
    if (in.mask == nullptr) {
        q.ShowMessage("The brain mask is missing, not uint8 or not on the volume's grid; the volume was not used.");
        return false;
    }
    for (const auto& [map, name] : {std::pair{wmMap, "white-matter"}, std::pair{csfMap, "CSF"}})
        if (const std::string fault = TissueMapFault(map, volume); !fault.empty()) {
            q.ShowMessage("The " + std::string(name) + " map " + fault + "; the volume was not used.");
            return false;
        }
    ReadTissuePair(wmMap, csfMap, volume, in.wm, in.csf);
    in.floatMaps = in.wm.values != nullptr;
    return true;
}

// Typed views of the inputs, so that the voxel loops read each type where it lies instead of asking
// at every voxel which type it is; the values are exactly those of VolumeValues and TissueValues. A
// byte map's values are never negative: its voxels are inside where the mask says.
struct FloatMap {
    static constexpr bool kFloat = true;
    const float* values;
    double operator()(int64_t v) const { return static_cast<double>(values[v]); }
};
struct ByteMap {
    static constexpr bool kFloat = false;
    const uint8_t* values;
    double operator()(int64_t v) const { return static_cast<double>(values[v]); }
};
template <typename Value, typename Map>
struct TypedVoxels {
    const Value* y;
    const uint8_t* mask;
    Map wm, csf;
    double Y(int64_t v) const { return static_cast<double>(y[v]); }
    bool InMask(int64_t v) const {
        if (mask[v] == 0) return false;
        if constexpr (Map::kFloat) return wm(v) >= 0.0 && csf(v) >= 0.0;
        return true;
    }
    bool Finite(int64_t v) const {
        if constexpr (std::is_floating_point_v<Value>) return std::isfinite(y[v]);
        return true;
    }
    bool Inside(int64_t v) const { return InMask(v) && Finite(v); }
};

// Calls body(voxels) with the typed view of the inputs' types (int16 or float values; tissue maps of
// float values or of bytes).
template <typename Body>
void WithTypedVoxels(const CovariateInputs& in, Body&& body) {
    const auto floatMap = [](const TissueValues& t) { return FloatMap{t.values}; };
    const auto byteMap = [](const TissueValues& t) { return ByteMap{t.bytes}; };
    if (in.y.isFloat) {
        const auto* y = static_cast<const float*>(in.y.data);
        if (in.floatMaps) body(TypedVoxels<float, FloatMap>{y, in.mask, floatMap(in.wm), floatMap(in.csf)});
        else body(TypedVoxels<float, ByteMap>{y, in.mask, byteMap(in.wm), byteMap(in.csf)});
    } else {
        const auto* y = static_cast<const int16_t*>(in.y.data);
        if (in.floatMaps) body(TypedVoxels<int16_t, FloatMap>{y, in.mask, floatMap(in.wm), floatMap(in.csf)});
        else body(TypedVoxels<int16_t, ByteMap>{y, in.mask, byteMap(in.wm), byteMap(in.csf)});
    }
}

// The mean signals' running sums over a run of voxels: the count of inside voxels, the sum of their
// values and the probability-weighted sums of white matter and CSF. Kept as locals while a loop
// runs (written through a pointer they would go to memory at every voxel), then added into s.
struct MeanSignalSums {
    double count = 0.0, sum = 0.0, wmSum = 0.0, csfSum = 0.0;

    template <typename Voxels>
    void Add(const Voxels& in, int64_t v) {
        const double y = in.Y(v);
        count += 1.0;
        sum += y;
        wmSum += in.wm(v) * y;
        csfSum += in.csf(v) * y;
    }
    void AddInto(double* s) const {
        s[0] += count;
        s[1] += sum;
        s[2] += wmSum;
        s[3] += csfSum;
    }
};

// Adds the mean signals' sums over the inside voxels voxelAt(first)..voxelAt(last-1) into s.
template <typename Voxels, typename VoxelAt>
void AddSums(const Voxels& in, int64_t first, int64_t last, VoxelAt voxelAt, double* s) {
    MeanSignalSums sums;
    for (int64_t i = first; i < last; ++i) {
        const int64_t v = voxelAt(i);
        if (in.Inside(v)) sums.Add(in, v);
    }
    sums.AddInto(s);
}

// The sums of AddSums over voxels begin..end-1.
template <typename Voxels>
void AddMeanSignalSums(const Voxels& in, int64_t begin, int64_t end, double* s) {
    AddSums(in, begin, end, [](int64_t v) { return v; }, s);
}

// The mean signals into the regressor slots of x: sums over the inside voxels divided by their
// count n (+1e-10); the tissue means are probability-weighted sums over n.
void WriteMeans(const std::array<double, 4>& sums, const CovariateLayout& layout, double* x) {
    const double n = sums[0] + 1e-10;
    if (layout.globalSlot >= 0) x[layout.globalSlot] = sums[1] / n;
    if (layout.wmSlot >= 0) x[layout.wmSlot] = sums[2] / n;
    if (layout.csfSlot >= 0) x[layout.csfSlot] = sums[3] / n;
}

bool HasMeanSignals(const CovariateLayout& layout) {
    return layout.globalSlot >= 0 || layout.wmSlot >= 0 || layout.csfSlot >= 0;
}

// The scratch slot holds the value of the last inside voxel, as after a voxel-by-voxel pass.
void WriteLastInsideValue(const CovariateInputs& in, double* slot) {
    WithTypedVoxels(in, [&](const auto& voxels) {
        int64_t v = in.voxels - 1;
        if constexpr (!decltype(voxels.wm)::kFloat) {
            // With byte maps the mask alone says which voxels are in: skip eight outside ones at a time.
            while (v >= 7) {
                uint64_t word;
                std::memcpy(&word, voxels.mask + v - 7, 8);
                if (word != 0) break;
                v -= 8;
            }
        }
        for (; v >= 0; --v)
            if (voxels.Inside(v)) {
                *slot = voxels.Y(v);
                return;
            }
    });
}

// Whether a voxel of b..e-1 is in the mask but not kept (kept bytes 0x00 or 0xFF). A voxel is in
// the mask only where its mask byte is nonzero: runs of 256 voxels whose nonzero mask bytes are all
// kept are passed over eight bytes at a time; with float maps a voxel of another run is then tested
// whole.
template <typename Voxels>
bool ReachesBeyond(const Voxels& in, const uint8_t* kept, int64_t b, int64_t e) {
    constexpr int64_t kRun = 256;
    int64_t v = b;
    for (; v + kRun <= e; v += kRun) {
        uint64_t unkept = 0;
        for (int64_t w = v; w < v + kRun; w += 8) {
            uint64_t maskWord, keptWord;
            std::memcpy(&maskWord, in.mask + w, 8);
            std::memcpy(&keptWord, kept + w, 8);
            unkept |= maskWord & ~keptWord;
        }
        if (unkept == 0) continue;
        if constexpr (!decltype(in.wm)::kFloat) return true;
        for (int64_t u = v; u < v + kRun; ++u)
            if (kept[u] == 0 && in.InMask(u)) return true;
    }
    for (; v < e; ++v)
        if (kept[v] == 0 && in.InMask(v)) return true;
    return false;
}

// Adds the mean signals' sums of AddMeanSignalSums over the points first..last-1 into s: the same
// voxels in the same order when no voxel of their block's mask lies outside the points.
template <typename Voxels>
void AddPointSums(const Voxels& in, const int64_t* points, int64_t first, int64_t last, double* s) {
    AddSums(in, first, last, [points](int64_t p) { return points[p]; }, s);
}

// Writes the volume's mean signals into the regressor slots of x. When `fit` holds points for this
// grid and the volume's mask reaches no voxel beyond them, only the points are read.
void WriteMeanSignals(const CovariateInputs& in, const CovariateLayout& layout, double* x,
                      const CovariateFit* fit = nullptr) {
    if (!HasMeanSignals(layout)) return;
    WithTypedVoxels(in, [&](const auto& voxels) {
        std::array<double, 4> sums{};
        bool overPoints = fit != nullptr && fit->HasPointsFor(in.voxels);
        if (overPoints) {
            std::atomic<bool> beyond{false};
            sums = BlockSums<4>(in.voxels, [&](int64_t b, int64_t e, double* s) {
                const uint8_t* kept = fit->KeptBytes();
                if (kept != nullptr && ReachesBeyond(voxels, kept, b, e)) {
                    beyond = true;
                    return;
                }
                AddPointSums(voxels, fit->Points(), fit->FirstPointFrom(b), fit->FirstPointFrom(e), s);
            });
            overPoints = !beyond;
        }
        if (!overPoints)
            sums = BlockSums<4>(in.voxels,
                                [&](int64_t b, int64_t e, double* s) { AddMeanSignalSums(voxels, b, e, s); });
        WriteMeans(sums, layout, x);
    });
}

// Fills the fit's rows for the points first..last-1 of one volume (the voxels of one block, in
// order): the inside bit and the value of each point, and with `kSums` the mean signals' sums of
// AddMeanSignalSums (the same voxels in the same order, as every voxel of the block's mask is a
// point). Returns the values of the mask left out because they are not finite.
template <bool kSums, typename Voxels>
int64_t FillPoints(const Voxels& in, const int64_t* points, int64_t first, int64_t last, const CovariateFit::Row& row,
                   double* s) {
    MeanSignalSums sums;
    int64_t leftOut = 0;
    uint64_t bits = 0;
    // Bits of a word shared with a neighbouring block are added atomically.
    const auto flush = [&](int64_t word) {
        if (bits == 0) return;
        if (word * 64 >= first && (word + 1) * 64 <= last) row.inside[word] = bits;
        else std::atomic_ref<uint64_t>(row.inside[word]).fetch_or(bits, std::memory_order_relaxed);
        bits = 0;
    };
    for (int64_t p = first; p < last; ++p) {
        if ((p & 63) == 0 && p != first) flush((p >> 6) - 1);
        const int64_t v = points[p];
        if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<decltype(in.y)>>, int16_t>) {
            if (row.values16 != nullptr) row.values16[p] = in.y[v];
            else row.values[p] = static_cast<float>(in.Y(v));
        } else {
            row.values[p] = static_cast<float>(in.Y(v));
        }
        if (!in.InMask(v)) continue;
        if (!in.Finite(v)) {
            ++leftOut;
            continue;
        }
        bits |= uint64_t{1} << (p & 63);
        if constexpr (kSums) sums.Add(in, v);
    }
    if (last > first) flush((last - 1) >> 6);
    if constexpr (kSums) sums.AddInto(s);
    return leftOut;
}

CovariateFit& FitOf(QZ_fMRIProcessing& q) {
    if (!q.pCovariateFit) q.pCovariateFit = std::make_shared<CovariateFit>();
    return *q.pCovariateFit;
}

int FitCovariates(QZ_fMRIProcessing& q, const CovariateLayout& layout, nifti_image* volume, nifti_image* mask,
                  nifti_image* wmMap, nifti_image* csfMap, int t, int nt, MOTIONPAR* motion, REGRESSPAR** par) {
    if (motion == nullptr || t < 0 || t >= nt) {
        q.ShowMessage("The regression was given no motion table or a volume number outside the series.");
        return 0;
    }
    CovariateInputs in;
    if (!ReadCovariateInputs(q, volume, mask, wmMap, csfMap, in)) return 0;
    CovariateFit& fit = FitOf(q);
    if (t == 0) {  // the first volume of a series starts a new fit
        fit.Clear();
        q.bRegressBeyondPrecision = false;
    }
    if (!fit.Accepts(in.voxels, layout.k)) {
        q.ShowMessage("This volume differs in size from the earlier volumes of the regression; it was not used.");
        return 0;
    }
    REGRESSPAR* records = q.pRegressPar.Grow(static_cast<size_t>(in.voxels));

    double* x = motion[t].dbValue;
    const bool int16Values = !in.y.isFloat;
    if (fit.Empty()) {
        // The first volume's mask voxels become the fit's points.
        std::vector<uint8_t> kept(static_cast<size_t>(in.voxels));
        WithTypedVoxels(in, [&](const auto& voxels) {
            ParallelFor(
                in.voxels,
                [&](int64_t b, int64_t e) {
                    for (int64_t v = b; v < e; ++v) kept[static_cast<size_t>(v)] = voxels.InMask(v) ? 1 : 0;
                },
                1 << 14);
        });
        fit.Begin(in.voxels, layout.k, kept.data(), nt, int16Values);
    }
    // One pass over the volume sums its mean signals and fills its rows of the fit; the means then
    // go into x and into the fit's copy of the volume's regressors.
    CovariateFit::Row row = fit.AddVolume(x, int16Values);
    std::atomic<int64_t> nonFinite{0};
    WithTypedVoxels(in, [&](const auto& voxels) {
        std::atomic<bool> beyondPoints{false};
        const auto fill = [&] {
            nonFinite = 0;
            return BlockSums<4>(in.voxels, [&](int64_t b, int64_t e, double* s) {
                // Every voxel of this volume's mask must be a point of the fit.
                if (const uint8_t* kept = fit.KeptBytes()) {
                    if (ReachesBeyond(voxels, kept, b, e)) {
                        beyondPoints = true;
                        return;
                    }
                }
                const int64_t first = fit.FirstPointFrom(b), last = fit.FirstPointFrom(e);
                if (HasMeanSignals(layout))
                    nonFinite += FillPoints<true>(voxels, fit.Points(), first, last, row, s);
                else
                    nonFinite += FillPoints<false>(voxels, fit.Points(), first, last, row, s);
            });
        };
        std::array<double, 4> sums = fill();
        if (beyondPoints) {
            row = fit.KeepEveryVoxel();
            sums = fill();
        }
        if (HasMeanSignals(layout)) WriteMeans(sums, layout, x);
    });
    std::copy(x, x + layout.k, row.regressors);
    fit.AddNonFiniteValues(nonFinite.load());
    WriteLastInsideValue(in, &x[layout.k]);

    if (t == nt - 1) {
        const int64_t beyondPrecision = fit.Solve(nt, in.mask, records);
        const LargestRegressor largest = fit.Largest();
        fit.ReleaseVolumes();
        if (beyondPrecision > 0) {
            q.bRegressBeyondPrecision = true;  // the removal refuses these coefficients
            q.ShowMessage(BeyondPrecisionMessage("The covariates cannot be fitted in double precision", beyondPrecision,
                                                 "the fit goes", "regressor is " + layout.NameOf(largest.slot), largest,
                                                 "coefficients"));
            if (par != nullptr) *par = nullptr;
            return 0;
        }
        // A regressor that carried nothing was left out of the fit: said, the fit is sound.
        std::vector<std::string> leftOut;
        for (int j = 1; j <= layout.k; ++j)
            if (!fit.SharedColumns().Kept(j)) leftOut.push_back(layout.RegressorName(j - 1));
        if (!leftOut.empty()) q.ShowMessage(CarriedNothingNote(leftOut), MessageSeverity::Information);
        if (fit.NonFiniteValues() > 0)
            q.ShowMessage(std::to_string(fit.NonFiniteValues()) +
                          " voxel values of the series were not finite numbers; they were left out of the mean "
                          "signals and the fits and keep their own values in the regressed volumes.",
                          MessageSeverity::Information);  // a note: the fit is sound
    }
    if (par != nullptr) *par = records;
    return 0;
}

// The removal for an int16 volume with a uint8 mask (every value finite) and the fit's coefficient
// rows: blocks of voxels, each coefficient's term taken out of the whole block in turn (per voxel
// the same operations in the same order as one voxel at a time), so the loops run on vector lanes.
// With maps of float values (wm and csf not null) a voxel is inside only where both are >= 0.
__attribute__((target_clones("avx512f", "avx2", "default"))) void RemoveBlockFromInt16(
    const int16_t* y, const uint8_t* mask, const float* wm, const float* csf, const double* rows, int64_t voxels,
    const double* x, int k, float* result, int64_t begin, int64_t end) {
    constexpr int64_t kBlock = 256;
    alignas(64) double value[kBlock];
    for (int64_t first = begin; first < end; first += kBlock) {
        const int64_t count = std::min(kBlock, end - first);
        // A block outside the brain (most of the volume's edges) reads no coefficients.
        bool any = false;
        for (int64_t i = 0; i < count; ++i) any |= mask[first + i] != 0;
        if (!any) {
            std::fill(result + first, result + first + count, 0.0f);
            continue;
        }
        for (int64_t i = 0; i < count; ++i) value[i] = y[first + i];
        for (int m = 1; m <= k; ++m) {  // beta_0 kept: the voxel keeps its level
            const double* beta = rows + m * voxels + first;
            const double xm = x[m - 1];
            for (int64_t i = 0; i < count; ++i) value[i] -= beta[i] * xm;
        }
        if (wm == nullptr) {
            for (int64_t i = 0; i < count; ++i)
                result[first + i] = mask[first + i] != 0 ? static_cast<float>(value[i]) : 0.0f;
        } else {
            for (int64_t i = 0; i < count; ++i) {
                const int64_t v = first + i;
                const bool inside = mask[v] != 0 && wm[v] >= 0.0f && csf[v] >= 0.0f;
                result[v] = inside ? static_cast<float>(value[i]) : 0.0f;
            }
        }
    }
}

void RemoveFromInt16(const int16_t* y, const uint8_t* mask, const float* wm, const float* csf, const double* rows,
                     int64_t voxels, const double* x, int k, float* result) {
    ParallelFor(
        voxels, [&](int64_t b, int64_t e) { RemoveBlockFromInt16(y, mask, wm, csf, rows, voxels, x, k, result, b, e); },
        1 << 14);
}

// The removal for an int16 volume over the solved voxels only (the mask's voxels, which every
// other voxel's 0 output does not need): their values gathered in blocks, each coefficient's term
// taken out in turn as above, the results scattered into a zero-filled volume. Per voxel the same
// operations in the same order as RemoveBlockFromInt16.
inline __attribute__((always_inline)) void RemoveSolvedOf(const int16_t* y, const float* wm, const float* csf,
                                                          const CovariateFit::SolvedVoxels& solved, const double* x,
                                                          int k, float* result, int64_t begin, int64_t end) {
    constexpr int64_t kBlock = 256;
    alignas(64) double value[kBlock];
    for (int64_t first = begin; first < end; first += kBlock) {
        const int64_t count = std::min(kBlock, end - first);
        const int32_t* voxel = solved.voxels + first;
        for (int64_t i = 0; i < count; ++i) value[i] = y[voxel[i]];
        for (int m = 1; m <= k; ++m) {  // beta_0 kept: the voxel keeps its level
            const double* beta = solved.rows + m * solved.count + first;
            const double xm = x[m - 1];
            for (int64_t i = 0; i < count; ++i) value[i] -= beta[i] * xm;
        }
        for (int64_t i = 0; i < count; ++i) {
            const int32_t v = voxel[i];
            const bool inside = wm == nullptr || (wm[v] >= 0.0f && csf[v] >= 0.0f);
            result[v] = inside ? static_cast<float>(value[i]) : 0.0f;
        }
    }
}

// Built for the instruction sets (frame/wide_vectors.h).
TAVELON_WIDE_VECTORS void RemoveSolvedWide(const int16_t* y, const float* wm, const float* csf,
                                           const CovariateFit::SolvedVoxels& solved, const double* x, int k,
                                           float* result, int64_t begin, int64_t end) {
    RemoveSolvedOf(y, wm, csf, solved, x, k, result, begin, end);
}

__attribute__((target_clones("avx2", "default"))) void RemoveSolvedNarrow(const int16_t* y, const float* wm,
                                                                         const float* csf,
                                                                         const CovariateFit::SolvedVoxels& solved,
                                                                         const double* x, int k, float* result,
                                                                         int64_t begin, int64_t end) {
    RemoveSolvedOf(y, wm, csf, solved, x, k, result, begin, end);
}

// The whole volume in blocks: each block of the output zero-filled, then its solved voxels written.
void RemoveSolvedFromInt16(const int16_t* y, const float* wm, const float* csf, const CovariateFit::SolvedVoxels& solved,
                           const double* x, int k, float* result, int64_t voxels) {
    ParallelFor(
        voxels,
        [&](int64_t b, int64_t e) {
            std::fill(result + b, result + e, 0.0f);
            const int32_t* end = solved.voxels + solved.count;
            const int64_t first = std::lower_bound(solved.voxels, end, b) - solved.voxels;
            const int64_t last = std::lower_bound(solved.voxels, end, e) - solved.voxels;
            if (last <= first) return;
            if (HasWideVectors()) RemoveSolvedWide(y, wm, csf, solved, x, k, result, first, last);
            else RemoveSolvedNarrow(y, wm, csf, solved, x, k, result, first, last);
        },
        1 << 14);
}

nifti_image* RemoveCovariates(QZ_fMRIProcessing& q, const CovariateLayout& layout, int scratchSlot,
                              nifti_image* volume, nifti_image* mask, nifti_image* wmMap, nifti_image* csfMap, int t,
                              MOTIONPAR* motion, REGRESSPAR* par) {
    if (motion == nullptr || par == nullptr || t < 0) {
        q.ShowMessage("The regression was given no motion table or no coefficients.");
        return nullptr;
    }
    // A caller may hand back the previous output as the volume; the output is written over before
    // the last inside value is read, so such a volume is read from a copy.
    InputCopy handedBack;
    volume = handedBack.Readable(volume, q.pRegressImage);
    CovariateInputs in;
    if (!ReadCovariateInputs(q, volume, mask, wmMap, csfMap, in)) return nullptr;
    if (par == q.pRegressPar.get() && static_cast<size_t>(in.voxels) > q.pRegressPar.capacity()) {
        q.ShowMessage("The volume is larger than the fitted series; the covariates were not removed.");
        return nullptr;
    }
    if (par == q.pRegressPar.get() && q.bRegressBeyondPrecision) {
        q.ShowMessage("The covariates could not be fitted in double precision; they were not removed.");
        return nullptr;
    }
    nifti_image* out = MakeFloatVolumeLike(q.pRegressImage, volume, u'C', false);  // every voxel written below
    if (out == nullptr) {
        q.ShowMemoryShortage("Not enough memory for the regressed volume.");
        return nullptr;
    }
    double* x = motion[t].dbValue;
    float* result = static_cast<float*>(out->data);
    const int k = layout.k;
    // The object's own records: their coefficients in rows, as the fit kept them.
    const double* rows = par == q.pRegressPar.get() && q.pCovariateFit ? q.pCovariateFit->Coefficients(in.voxels, k)
                                                                       : nullptr;
    const CovariateFit::SolvedVoxels* solved =
        rows != nullptr && !in.y.isFloat ? q.pCovariateFit->SolvedVoxelsFor(in.voxels, k, in.mask) : nullptr;
    WriteMeanSignals(in, layout, x, q.pCovariateFit.get());
    if (rows != nullptr && !in.y.isFloat) {
        const float* wm = in.floatMaps ? in.wm.values : nullptr;
        const float* csf = in.floatMaps ? in.csf.values : nullptr;
        if (solved != nullptr)
            RemoveSolvedFromInt16(static_cast<const int16_t*>(in.y.data), wm, csf, *solved, x, k, result, in.voxels);
        else
            RemoveFromInt16(static_cast<const int16_t*>(in.y.data), in.mask, wm, csf, rows, in.voxels, x, k, result);
    } else {
        ParallelFor(
            in.voxels,
            [&](int64_t b, int64_t e) {
                for (int64_t v = b; v < e; ++v) {
                    if (in.InMask(v) && !in.Finite(v)) {
                        result[v] = static_cast<float>(in.y(v));
                        continue;
                    }
                    if (!in.Inside(v)) {
                        result[v] = 0.0f;
                        continue;
                    }
                    double value = in.y(v);
                    // beta_0 kept: the voxel keeps its level.
                    for (int m = 1; m <= k; ++m)
                        value -= (rows != nullptr ? rows[m * in.voxels + v] : par[v].dbCoef[m]) * x[m - 1];
                    result[v] = static_cast<float>(value);
                }
            },
            1 << 14);
    }
    WriteLastInsideValue(in, &x[scratchSlot]);
    return out;
}

// The mask-mean removal of a scaled series: each volume's mean over the masks is that of its values
// (stored x slope + intercept), and the values less it are stored again under the series' scaling
// where it holds them all, else under one chosen for them (a 4D file has one scaling).
void RemoveMaskMeansOfValues(int16_t* data, int64_t voxels, int nt, const uint8_t* const (&masks)[3],
                             VoxelScaling scaling, nifti_image& series) {
    std::vector<double> means(static_cast<size_t>(nt));
    std::vector<ValueRange> ranges(static_cast<size_t>(nt));
    ParallelFor(
        nt,
        [&](int64_t tb, int64_t te) {
            for (int64_t t = tb; t < te; ++t) {
                const int16_t* volume = data + t * voxels;
                double count = 0.0, sum = 0.0;  // a voxel inside two masks counts twice
                for (const uint8_t* m : masks)
                    for (int64_t v = 0; v < voxels; ++v)
                        if (m[v] != 0) {
                            count += 1.0;
                            sum += volume[v] * scaling.slope + scaling.intercept;
                        }
                const double mean = sum / (count + 1e-8);
                int lowest = 32767, highest = -32768;
                for (int64_t v = 0; v < voxels; ++v) {
                    lowest = std::min<int>(lowest, volume[v]);
                    highest = std::max<int>(highest, volume[v]);
                }
                means[static_cast<size_t>(t)] = mean;
                ranges[static_cast<size_t>(t)].Add(lowest * scaling.slope + scaling.intercept - mean);
                ranges[static_cast<size_t>(t)].Add(highest * scaling.slope + scaling.intercept - mean);
            }
        },
        1);
    ValueRange range;
    for (const ValueRange& r : ranges) range.Add(r);
    const VoxelScaling out = Int16OutputScaling(range, scaling);
    ParallelFor(
        nt,
        [&](int64_t tb, int64_t te) {
            for (int64_t t = tb; t < te; ++t) {
                int16_t* volume = data + t * voxels;
                const double mean = means[static_cast<size_t>(t)];
                for (int64_t v = 0; v < voxels; ++v)
                    volume[v] = StoredInt16(volume[v] * scaling.slope + scaling.intercept - mean, out);
            }
        },
        1);
    SetScaling(series, out);
}

}  // namespace

nifti_image* QZ_fMRIProcessing::RegressOutCovariate(nifti_image* mask1, nifti_image* mask2, nifti_image* mask3,
                                                    nifti_image* series) {
    const int64_t voxels = VolumeVoxels(series);
    const int nt = series != nullptr && series->nt > 0 ? series->nt : 1;
    const uint8_t* masks[3] = {MaskBytes(mask1, series), MaskBytes(mask2, series), MaskBytes(mask3, series)};
    if (series == nullptr || series->datatype != DT_INT16_CODE || series->data == nullptr ||
        NiftiDataBytes(series) < voxels * nt * 2 || voxels == 0) {
        ShowMessage("The series for the mask-mean removal is missing or not int16; it was not changed.");
        return nullptr;
    }
    if (masks[0] == nullptr || masks[1] == nullptr || masks[2] == nullptr) {
        ShowMessage("A tissue mask is missing, not uint8 or not on the series' grid; the series was not changed.");
        return nullptr;
    }
    int16_t* data = static_cast<int16_t*>(series->data);
    const VoxelScaling scaling = ScalingOf(*series);
    if (!IsUnscaled(scaling)) {
        RemoveMaskMeansOfValues(data, voxels, nt, masks, scaling, *series);
        return series;
    }
    // One volume per task: each volume's sums are formed in voxel order whatever the thread count.
    ParallelFor(
        nt,
        [&](int64_t tb, int64_t te) {
            for (int64_t t = tb; t < te; ++t) {
                int16_t* volume = data + t * voxels;
                double count = 0.0, sum = 0.0;  // a voxel inside two masks counts twice
                for (const uint8_t* m : masks)
                    for (int64_t v = 0; v < voxels; ++v)
                        if (m[v] != 0) {
                            count += 1.0;
                            sum += volume[v];
                        }
                const double mean = sum / (count + 1e-8);
                for (int64_t v = 0; v < voxels; ++v) volume[v] = TruncateToInt16(volume[v] - mean);
            }
        },
        1);
    return series;
}

int QZ_fMRIProcessing::ObtainRegressCoef(nifti_image* volume, nifti_image* mask, nifti_image* wmMap,
                                         nifti_image* csfMap, int t, int nt, MOTIONPAR* motion, REGRESSPAR** par) {
    return FitCovariates(*this, FixedLayout(), volume, mask, wmMap, csfMap, t, nt, motion, par);
}

nifti_image* QZ_fMRIProcessing::RegressOutCov(nifti_image* volume, nifti_image* mask, nifti_image* wmMap,
                                              nifti_image* csfMap, int t, MOTIONPAR* motion, REGRESSPAR* par) {
    if (volume == nullptr || volume->datatype != DT_INT16_CODE) {
        // Never hand back the previous output: a caller would write it again under the old name.
        ShowMessage("The volume to regress is not int16; the covariates were not removed.");
        return nullptr;
    }
    return RemoveCovariates(*this, FixedLayout(), 9, volume, mask, wmMap, csfMap, t, motion, par);
}

int QZ_fMRIProcessing::ObtainRegressCoefNew(REGINFO* info, nifti_image* volume, nifti_image* mask, nifti_image* wmMap,
                                            nifti_image* csfMap, int t, int nt, MOTIONPAR* motion, REGRESSPAR** par) {
    if (info == nullptr) {
        ShowMessage("The regression was given no choice of covariates.");
        return 0;
    }
    return FitCovariates(*this, LayoutOf(*info), volume, mask, wmMap, csfMap, t, nt, motion, par);
}

nifti_image* QZ_fMRIProcessing::RegressOutCovNew(REGINFO* info, nifti_image* volume, nifti_image* mask,
                                                 nifti_image* wmMap, nifti_image* csfMap, int t, MOTIONPAR* motion,
                                                 REGRESSPAR* par) {
    if (info == nullptr) {
        ShowMessage("The regression was given no choice of covariates.");
        return nullptr;
    }
    const CovariateLayout layout = LayoutOf(*info);
    // The voxel-value scratch slot: k with a uint8 white-matter map, 9 with a map of any other type.
    const int scratch = wmMap != nullptr && wmMap->datatype != DT_UINT8_CODE ? 9 : layout.k;
    return RemoveCovariates(*this, layout, scratch, volume, mask, wmMap, csfMap, t, motion, par);
}

int QZ_fMRIProcessing::RegressUninitialize() {
    pRegressPar.Release();
    FreeNiftiImage(pRegressImage);
    pRegressImage = nullptr;
    pCovariateFit.reset();  // with the buffers it keeps between fits
    bRegressBeyondPrecision = false;
    return 0;
}
