#include "grid_sampling.h"

#include "format/nifticlib_bridge.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

namespace parvane {

namespace {

// Where one target voxel reads the source: for nearest neighbour one index, for trilinear the
// lowest-corner index, the steps to the next voxel on each axis (0 on the last plane) and the
// fractions along each axis. index < 0: outside, the voxel becomes 0.
struct Tap {
    int64_t index = -1;
    int64_t step[3] = {0, 0, 0};
    double frac[3] = {0.0, 0.0, 0.0};
};

template <typename T>
T StoreAs(double value) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
    } else {
        const double rounded = std::round(value);  // halves away from zero
        if (!(rounded > static_cast<double>(std::numeric_limits<T>::lowest())))
            return std::numeric_limits<T>::lowest();
        if (!(rounded < static_cast<double>(std::numeric_limits<T>::max()))) return std::numeric_limits<T>::max();
        return static_cast<T>(rounded);
    }
}

// The tap of one point c (source voxel coordinates) in a source of size n[3] with strides s[3].
inline Tap TapAt(const double c[3], const int n[3], const int64_t s[3], Interpolation how) {
    Tap tap;
    int64_t index = 0;
    for (int a = 0; a < 3; ++a) {
        if (!(c[a] >= 0.0 && c[a] <= static_cast<double>(n[a] - 1))) return Tap{};
        // c >= 0 here, so truncation is the floor (and needs no call to the maths library).
        if (how == Interpolation::Nearest) {
            index += static_cast<int64_t>(c[a] + 0.5) * s[a];
        } else {
            const int low = static_cast<int>(c[a]);
            tap.frac[a] = c[a] - low;
            tap.step[a] = low < n[a] - 1 ? s[a] : 0;
            index += static_cast<int64_t>(low) * s[a];
        }
    }
    tap.index = index;
    return tap;
}

template <typename T>
inline double Trilinear(const T* v, const Tap& t, int channels) {
    const int64_t i0 = t.index * channels;
    const int64_t dx = t.step[0] * channels, dy = t.step[1] * channels, dz = t.step[2] * channels;
    const double fx = t.frac[0], fy = t.frac[1], fz = t.frac[2];
    const double c00 = v[i0] * (1.0 - fx) + v[i0 + dx] * fx;
    const double c10 = v[i0 + dy] * (1.0 - fx) + v[i0 + dy + dx] * fx;
    const double c01 = v[i0 + dz] * (1.0 - fx) + v[i0 + dz + dx] * fx;
    const double c11 = v[i0 + dz + dy] * (1.0 - fx) + v[i0 + dz + dy + dx] * fx;
    const double c0 = c00 * (1.0 - fy) + c10 * fy;
    const double c1 = c01 * (1.0 - fy) + c11 * fy;
    return c0 * (1.0 - fz) + c1 * fz;
}

// How sampled numbers are stored. Stored numbers as they are: an integer result keeps the source's
// stored numbers and scaling, as the scaling is linear. Otherwise each sampled stored number s is
// kept as s x slope + intercept (rounded and saturated for an integer type): a float result of a
// scaled source holds values (the source's slope and intercept), an integer result whose type has no
// number that reads as 0 under the source's scaling is stored again with a scale of its own. `outside`
// is the number stored where the source does not reach: the one that reads as 0 (under a scale of the
// result's own, 0 stored as every sample is: 0 itself but for an unsigned type holding values below 0).
struct Storing {
    bool restore = false;
    double slope = 1.0, intercept = 0.0;
    double outside = 0.0;
};

// One volume's pass over a chunk's taps; the interpolation, the channel count and whether values are
// stored are fixed at compile time so the inner loop has no branches but the inside test.
template <typename T, Interpolation How, int Channels, bool Restore>
void FillFromTaps(const T* volume, const Tap* taps, int64_t count, T* target, const Storing& storing) {
    const T outside = StoreAs<T>(storing.outside);
    for (int64_t v = 0; v < count; ++v) {
        const Tap& tap = taps[v];
        for (int ch = 0; ch < Channels; ++ch) {
            T value = outside;
            if (tap.index >= 0) {
                if constexpr (Restore) {
                    const double stored = How == Interpolation::Nearest ? static_cast<double>(volume[tap.index])
                                                                        : Trilinear(volume, tap, 1);
                    value = StoreAs<T>(stored * storing.slope + storing.intercept);
                } else if constexpr (How == Interpolation::Nearest) {
                    value = volume[tap.index * Channels + ch];
                } else {
                    value = StoreAs<T>(Trilinear(volume + ch, tap, Channels));
                }
            }
            target[v * Channels + ch] = value;
        }
    }
}

template <typename T>
void FillChunk(const T* volume, const Tap* taps, int64_t count, T* target, Interpolation how, int channels,
               const Storing& storing) {
    const bool nearest = how == Interpolation::Nearest;
    if (channels == 3) {
        if (nearest) FillFromTaps<T, Interpolation::Nearest, 3, false>(volume, taps, count, target, storing);
        else FillFromTaps<T, Interpolation::Trilinear, 3, false>(volume, taps, count, target, storing);
        return;
    }
    if (storing.restore) {
        if (nearest) FillFromTaps<T, Interpolation::Nearest, 1, true>(volume, taps, count, target, storing);
        else FillFromTaps<T, Interpolation::Trilinear, 1, true>(volume, taps, count, target, storing);
        return;
    }
    if (nearest) FillFromTaps<T, Interpolation::Nearest, 1, false>(volume, taps, count, target, storing);
    else FillFromTaps<T, Interpolation::Trilinear, 1, false>(volume, taps, count, target, storing);
}

template <typename T>
void ResampleTyped(const nifti_image& source, const Affine& map, Interpolation how, nifti_image& out, int channels,
                   const Storing& storing) {
    const int n[3] = {source.nx, source.ny, source.nz};
    const int64_t stride[3] = {1, static_cast<int64_t>(source.nx), static_cast<int64_t>(source.nx) * source.ny};
    const int64_t sourceVolume = stride[2] * source.nz * channels;
    const int64_t outVolume = static_cast<int64_t>(out.nx) * out.ny * out.nz * channels;
    const int volumes = std::max(1, static_cast<int>(NiftiDataBytes(&out) / (outVolume * static_cast<int64_t>(sizeof(T)))));
    const auto* in = static_cast<const T*>(source.data);
    auto* result = static_cast<T*>(out.data);
    const int width = out.nx;
    const int64_t rows = static_cast<int64_t>(out.ny) * out.nz;

    auto tapsOfRow = [&](int64_t row, Tap* rowTaps) {
        const int64_t j = row % out.ny, k = row / out.ny;
        for (int i = 0; i < width; ++i) {
            double c[3];
            for (int a = 0; a < 3; ++a) c[a] = map[a][0] * i + map[a][1] * j + map[a][2] * k + map[a][3];
            rowTaps[i] = TapAt(c, n, stride, how);
        }
    };
    if (volumes == 1) {
        // One volume uses each tap once: a row's taps are found and used at once, so no chunk-sized
        // table is made (and paged in) for every image.
        ParallelFor(rows, [&](int64_t begin, int64_t end) {
            std::vector<Tap> rowTaps(static_cast<size_t>(width));
            for (int64_t row = begin; row < end; ++row) {
                tapsOfRow(row, rowTaps.data());
                FillChunk(in, rowTaps.data(), width, result + row * width * channels, how, channels, storing);
            }
        }, 16);
        return;
    }
    // A chunk of rows finds its taps once, then fills those rows of every volume in turn: the rows of
    // one volume lie side by side in the result and read a small patch of the source, so each
    // volume's pass stays in cache.
    ParallelFor(rows, [&](int64_t begin, int64_t end) {
        std::vector<Tap> taps(static_cast<size_t>((end - begin) * width));
        for (int64_t row = begin; row < end; ++row) tapsOfRow(row, taps.data() + (row - begin) * width);
        const int64_t count = (end - begin) * width;
        for (int t = 0; t < volumes; ++t)
            FillChunk(in + t * sourceVolume, taps.data(), count, result + t * outVolume + begin * width * channels, how,
                      channels, storing);
    }, 16);
}

}  // namespace

Affine ComposeAffines(const Affine& a, const Affine& b) {
    Affine r{};
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 4; ++c) {
            double v = c == 3 ? a[row][3] : 0.0;
            for (int m = 0; m < 3; ++m) v += a[row][m] * b[m][c];
            r[row][c] = v;
        }
    return r;
}

bool TargetToSourceVoxels(const nifti_image& source, const nifti_image& target, Affine& map) {
    Affine worldToSource;
    const Affine targetToWorld = VoxelToWorld(target);
    if (!InvertAffine(VoxelToWorld(source), worldToSource)) return false;
    Affine check;
    if (!InvertAffine(targetToWorld, check)) return false;
    map = ComposeAffines(worldToSource, targetToWorld);
    return true;
}

bool IsScalarDatatype(int datatype) {
    switch (datatype) {
        case 2: case 4: case 8: case 16: case 64: case 256: case 512: case 768: case 1024: case 1280: return true;
        default: return false;
    }
}

double StoredVoxel(const void* data, int datatype, int64_t index) {
    switch (datatype) {
        case 2: return static_cast<const uint8_t*>(data)[index];
        case 4: return static_cast<const int16_t*>(data)[index];
        case 8: return static_cast<const int32_t*>(data)[index];
        case 16: return static_cast<const float*>(data)[index];
        case 64: return static_cast<const double*>(data)[index];
        case 256: return static_cast<const int8_t*>(data)[index];
        case 512: return static_cast<const uint16_t*>(data)[index];
        case 768: return static_cast<const uint32_t*>(data)[index];
        case 1024: return static_cast<double>(static_cast<const int64_t*>(data)[index]);
        case 1280: return static_cast<double>(static_cast<const uint64_t*>(data)[index]);
        default: return 0.0;
    }
}

void SetStoredVoxel(void* data, int datatype, int64_t index, double stored) {
    switch (datatype) {
        case 2: static_cast<uint8_t*>(data)[index] = static_cast<uint8_t>(stored); break;
        case 4: static_cast<int16_t*>(data)[index] = static_cast<int16_t>(stored); break;
        case 8: static_cast<int32_t*>(data)[index] = static_cast<int32_t>(stored); break;
        case 16: static_cast<float*>(data)[index] = static_cast<float>(stored); break;
        case 64: static_cast<double*>(data)[index] = stored; break;
        case 256: static_cast<int8_t*>(data)[index] = static_cast<int8_t>(stored); break;
        case 512: static_cast<uint16_t*>(data)[index] = static_cast<uint16_t>(stored); break;
        case 768: static_cast<uint32_t*>(data)[index] = static_cast<uint32_t>(stored); break;
        case 1024: static_cast<int64_t*>(data)[index] = static_cast<int64_t>(stored); break;
        case 1280: static_cast<uint64_t*>(data)[index] = static_cast<uint64_t>(stored); break;
        default: break;
    }
}

namespace {

// The values of every voxel of the source (stored x slope + intercept).
ValueRange SourceValues(const nifti_image& source, VoxelScaling scaling) {
    ValueRange range;
    const int64_t count = NiftiDataBytes(&source) / std::max(1, BytesPerVoxel(source.datatype));
    for (int64_t v = 0; v < count; ++v)
        range.Add(StoredVoxel(source.data, source.datatype, v) * scaling.slope + scaling.intercept);
    return range;
}

// How the samples of a one-channel source are stored, and the scaling written into `out`.
Storing StoringFor(const nifti_image& source, nifti_image& out) {
    Storing storing;
    if (!HeaderSetsScaling(source) || !IsScalarDatatype(source.datatype)) return storing;
    const VoxelScaling scaling = ScalingOf(source);
    const bool integer = source.datatype != DT_FLOAT32_CODE && source.datatype != DT_FLOAT64_CODE;
    if (integer) {
        if (const std::optional<double> zero = StoredNumberFor(0.0, source.datatype, scaling)) {
            storing.outside = *zero;
            return storing;
        }
        // A scale of its own that holds 0 and every value of the source (samples lie between them):
        // stored' = (stored x slope + intercept - own intercept) / own slope.
        const VoxelScaling own = OwnIntegerScaling(SourceValues(source, scaling), source.datatype);
        storing.restore = true;
        storing.slope = scaling.slope / own.slope;
        storing.intercept = (scaling.intercept - own.intercept) / own.slope;
        storing.outside = (0.0 - own.intercept) / own.slope;
        SetScaling(out, own);
        return storing;
    }
    // A float result holds values; its header says unscaled (0, 0), whatever scaling the source's set.
    storing.restore = true;
    storing.slope = scaling.slope;
    storing.intercept = scaling.intercept;
    out.scl_slope = 0.0f;
    out.scl_inter = 0.0f;
    return storing;
}

}  // namespace

void ResampleVolumes(const nifti_image& source, const Affine& map, Interpolation how, nifti_image& out, int channels) {
    const Storing storing = channels == 1 ? StoringFor(source, out) : Storing{};
    switch (source.datatype) {
        case 2: case 128: ResampleTyped<uint8_t>(source, map, how, out, channels, storing); break;
        case 4: ResampleTyped<int16_t>(source, map, how, out, channels, storing); break;
        case 8: ResampleTyped<int32_t>(source, map, how, out, channels, storing); break;
        case 16: ResampleTyped<float>(source, map, how, out, channels, storing); break;
        case 64: ResampleTyped<double>(source, map, how, out, channels, storing); break;
        case 256: ResampleTyped<int8_t>(source, map, how, out, channels, storing); break;
        case 512: ResampleTyped<uint16_t>(source, map, how, out, channels, storing); break;
        case 768: ResampleTyped<uint32_t>(source, map, how, out, channels, storing); break;
        case 1024: ResampleTyped<int64_t>(source, map, how, out, channels, storing); break;
        case 1280: ResampleTyped<uint64_t>(source, map, how, out, channels, storing); break;
        default: break;
    }
}

nifti_image* NewImageOnGrid(const nifti_image& grid, const nifti_image& source, int datatype) {
    const int bytesPerVoxel = BytesPerVoxel(datatype);
    const int volumes = std::max(1, source.nt) * std::max(1, source.nu) * std::max(1, source.nv) * std::max(1, source.nw);
    const int64_t voxels = static_cast<int64_t>(std::max(1, grid.nx)) * std::max(1, grid.ny) * std::max(1, grid.nz) * volumes;
    if (bytesPerVoxel <= 0 || voxels > INT32_MAX) return nullptr;

    auto* out = new nifti_image();
    CopyNiftiHeader(out, &grid);
    FreeNiftiExtensions(out);
    out->datatype = datatype;
    out->nbyper = bytesPerVoxel;
    for (int d = 4; d <= 7; ++d) {
        out->dim[d] = source.dim[d] > 0 ? source.dim[d] : 1;
        out->pixdim[d] = source.pixdim[d];
    }
    out->nt = out->dim[4], out->nu = out->dim[5], out->nv = out->dim[6], out->nw = out->dim[7];
    out->dt = source.dt, out->du = source.du, out->dv = source.dv, out->dw = source.dw;
    int ndim = 3;
    for (int d = 4; d <= 7; ++d)
        if (out->dim[d] > 1) ndim = d;
    out->dim[0] = out->ndim = ndim;
    out->nvox = static_cast<int32_t>(voxels);
    out->scl_slope = source.scl_slope;
    out->scl_inter = source.scl_inter;
    out->cal_min = source.cal_min;
    out->cal_max = source.cal_max;
    out->time_units = source.time_units;
    out->toffset = source.toffset;
    out->data = std::calloc(static_cast<size_t>(voxels), static_cast<size_t>(bytesPerVoxel));
    if (out->data == nullptr) {
        FreeNiftiImage(out);
        return nullptr;
    }
    return out;
}

}  // namespace parvane
