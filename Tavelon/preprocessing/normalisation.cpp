// Spatial normalisation: a volume is carried between an individual's image space and a template
// space by pushing every source voxel to the target voxel of its mapped position (no interpolation;
// a later source voxel on the same target wins), then filling the target voxels no source voxel
// reached (normalisation_holes.h). Outputs are named with "w" after the last path separator.
//
// The "Affine" of a normalisation MAT file follows the normalisation convention: it maps a voxel of
// the template to the corresponding voxel of the subject's image, both as 1-based voxel indexes:
//     (i_subject + 1, j_subject + 1, k_subject + 1, 1) = Affine * (i_template + 1, j_template + 1, k_template + 1, 1).
// Both operations, and both of their paths, use it that way and no other:
//  - NImNormToIndiv takes a volume on the template grid to the reference (subject) grid: the source
//    voxel is the template voxel, its target the subject voxel Affine gives. The source's qform and
//    sform codes only say that it has a spatial frame at all (without either, nothing is mapped).
//  - NImNormalizedSegMat takes a subject volume to the template grid: with an sform (and no qform)
//    the target is the template voxel of the inverse of Affine. With a qform it uses the fixed
//    millimetre chain (a fixed affine, Talairach to MNI, the template's qto_ijk) and needs no MAT
//    file, so it does not read one.
// A mapped index is rounded down (a position just outside the grid stays outside), after rounding
// noise of a millionth of a voxel is allowed for (IndexOf).
#include "QZ_fMRIProcessing.h"
#include "frame/input_copy.h"
#include "normalisation_affine.h"
#include "normalisation_holes.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "preprocessing/image_names.h"
#include "regression_inputs.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// The fixed affine (millimetres to millimetres) of the coordinate path of NImNormalizedSegMat.
constexpr float kFixedAffine[3][4] = {
    {1.067f, -0.123f, 0.141f, -7.722f}, {0.08f, 1.041f, 0.066f, 5.103f}, {-0.145f, -0.096f, 1.207f, -38.163f}};

// The output on `grid`'s grid: grid's header as one volume; file type, datatype, bytes per voxel,
// scale slope and intercept of the source; the source's names with "w"; zero-filled voxels. The
// transform codes stay the grid's, as they describe the grid's matrices that the output carries:
// the source's codes would claim, say, an sform for a grid whose sto_xyz was never set.
nifti_image* MakeNormOutput(nifti_image*& slot, const nifti_image* grid, const nifti_image* source) {
    if (slot == nullptr) slot = new nifti_image();
    nifti_image* out = slot;
    CopyNiftiHeader(out, grid);
    out->nifti_type = source->nifti_type;
    out->datatype = source->datatype;
    out->nbyper = source->nbyper;
    out->scl_slope = source->scl_slope;
    out->scl_inter = source->scl_inter;  // the stored values are the source's: so is their scaling
    out->nt = out->nu = out->nv = out->nw = 1;
    for (int d = 4; d < 8; ++d) out->dim[d] = 1;
    out->ndim = out->dim[0] = 3;
    out->nvox = static_cast<int32_t>(VolumeVoxels(grid));
    const std::u16string iname = NameOf(source->iname, source->iname_len);
    const std::u16string fname = source->nifti_type == 1 ? iname : NameOf(source->fname, source->fname_len);
    SetNiftiNames(out, InsertPrefixAfterLastSeparator(fname, u'w'), InsertPrefixAfterLastSeparator(iname, u'w'));
    std::free(out->data);
    out->data = std::calloc(static_cast<size_t>(std::max<int64_t>(NiftiDataBytes(out), 1)), 1);
    return out->data != nullptr ? out : nullptr;
}

// A mapped position rounded down to a voxel index; -1 (outside) for NaN or a far-away value. A
// position within a millionth of a voxel below a whole index counts as that index: the inverse of an
// affine is not exact in binary (a third of 6 comes out as 1.9999999999999996), and a whole-voxel
// position must not drop to the voxel below.
int64_t IndexOf(double position) {
    if (!(std::fabs(position) < 1e9)) return -1;
    constexpr double kWholeVoxelTolerance = 1e-6;
    return static_cast<int64_t>(std::floor(position + kWholeVoxelTolerance));
}

// Pushes every source voxel (k outermost) to the target index target(i, j, k, ti, tj, tk); targets
// inside the output grid take the source value (of `in`, the source's voxels or their values) and are
// flagged, the last source voxel winning. The targets are computed on all cores, then written in
// source order.
template <typename T, typename Target>
void PushVoxels(const nifti_image* source, const T* in, const nifti_image* out, std::vector<uint8_t>& flags,
                Target target) {
    const int sx = source->nx, sy = source->ny;
    const int64_t sourceVoxels = VolumeVoxels(source);
    const int ox = out->nx, oy = out->ny, oz = out->nz;
    std::vector<int64_t> targets(static_cast<size_t>(sourceVoxels));
    ParallelFor(
        sourceVoxels,
        [&](int64_t b, int64_t e) {
            for (int64_t v = b; v < e; ++v) {
                const int i = static_cast<int>(v % sx), j = static_cast<int>((v / sx) % sy),
                          k = static_cast<int>(v / (static_cast<int64_t>(sx) * sy));
                int64_t ti, tj, tk;
                target(i, j, k, ti, tj, tk);
                const bool inside = ti >= 0 && ti < ox && tj >= 0 && tj < oy && tk >= 0 && tk < oz;
                targets[v] = inside ? (tk * oy + tj) * ox + ti : -1;
            }
        },
        1 << 14);
    T* result = static_cast<T*>(out->data);
    for (int64_t v = 0; v < sourceVoxels; ++v) {
        const int64_t t = targets[v];
        if (t < 0) continue;
        result[t] = in[v];
        flags[static_cast<size_t>(t)] = 1;
    }
}

// Maps 1-based voxel coordinates through the rows of an affine to 0-based indexes.
void MapVoxel(const double a[4][4], int i, int j, int k, int64_t& ti, int64_t& tj, int64_t& tk) {
    const double p[3] = {i + 1.0, j + 1.0, k + 1.0};
    int64_t* targets[3] = {&ti, &tj, &tk};
    for (int r = 0; r < 3; ++r) *targets[r] = IndexOf(a[r][0] * p[0] + a[r][1] * p[1] + a[r][2] * p[2] + a[r][3] - 1.0);
}

// The int16 voxels the normalisation pushes and the stored number of a voxel no source voxel reaches
// (the one that reads as 0). Holes are filled by linear interpolation of stored numbers, which is that
// of values under a linear scale, so the source's stored numbers and scale serve as they are. Where no
// int16 number reads as 0 under the source's scale (a large intercept, or one that is no whole
// multiple of the slope), the voxels are stored again with a scale of their own (OwnIntegerScaling:
// the largest magnitude / 32767, intercept 0), which `restored` holds.
struct Int16Voxels {
    const int16_t* voxels = nullptr;
    std::vector<int16_t> stored;
    std::optional<VoxelScaling> restored;
    int16_t zero = 0;
};

Int16Voxels NormalisedInt16Voxels(const nifti_image* source) {
    Int16Voxels in;
    in.voxels = static_cast<const int16_t*>(source->data);
    if (const std::optional<double> zero = StoredNumberFor(0.0, DT_INT16_CODE, ScalingOf(*source))) {
        in.zero = static_cast<int16_t>(*zero);
        return in;
    }
    const int64_t voxels = VolumeVoxels(source);
    std::vector<float> values(static_cast<size_t>(voxels));
    VoxelsAsFloat(*source, 0, voxels, values.data());
    ValueRange range;
    for (float value : values) range.Add(value);
    const VoxelScaling own = OwnIntegerScaling(range, DT_INT16_CODE);
    in.stored.resize(values.size());
    for (size_t v = 0; v < values.size(); ++v) in.stored[v] = StoredInt16(values[v], own);
    in.voxels = in.stored.data();
    in.restored = own;
    return in;
}

bool HasVoxels(const nifti_image* image, int bytes) {
    const int64_t voxels = VolumeVoxels(image);
    return voxels > 0 && image->data != nullptr && image->nbyper == bytes && NiftiDataBytes(image) >= voxels * bytes;
}

}  // namespace

nifti_image* QZ_fMRIProcessing::NImNormalizedSegMat(nifti_image* source, nifti_image* templ,
                                                    const std::string& matPath) {
    InputCopy handedBack;
    source = handedBack.Readable(source, pNormImage);
    if (source == nullptr || source->datatype != DT_INT16_CODE || !HasVoxels(source, 2)) {
        ShowMessage("The volume to normalise is missing or not int16; it was not normalised.");
        return nullptr;
    }
    if (templ == nullptr || VolumeVoxels(templ) == 0) {
        ShowMessage("The template to normalise to is missing or empty; nothing was normalised.");
        return nullptr;
    }
    const bool coordinatePath = source->qform_code > 0;
    const bool voxelPath = !coordinatePath && source->sform_code > 0;
    double toTemplate[4][4];
    if (voxelPath) {
        double affine[4][4];
        if (ReadMatFile(matPath, affine) != 0) return nullptr;
        if (!InvertAffineRows(affine, toTemplate)) {
            ShowMessage("The \"Affine\" matrix of " + matPath + " cannot be inverted; nothing was normalised.");
            return nullptr;
        }
    }
    nifti_image* out = MakeNormOutput(pNormImage, templ, source);
    if (out == nullptr) {
        ShowMemoryShortage("Not enough memory for the normalised volume.");
        return nullptr;
    }
    const Int16Voxels in = NormalisedInt16Voxels(source);
    if (in.restored) SetScaling(*out, *in.restored);
    if (in.zero != 0) std::fill_n(static_cast<int16_t*>(out->data), VolumeVoxels(out), in.zero);
    if (!coordinatePath && !voxelPath) return out;  // no spatial frame: nothing mapped

    std::vector<uint8_t> flags(static_cast<size_t>(VolumeVoxels(out)), 0);
    if (coordinatePath) {
        const nifti_image& s = *source;
        const nifti_image& g = *templ;
        PushVoxels<int16_t>(source, in.voxels, out, flags, [&](int i, int j, int k, int64_t& ti, int64_t& tj,
                                                              int64_t& tk) {
            float p[3], talairach[3], mni[3];
            for (int r = 0; r < 3; ++r)
                p[r] = s.qto_xyz[r][0] * i + s.qto_xyz[r][1] * j + s.qto_xyz[r][2] * k + s.qto_xyz[r][3];
            for (int r = 0; r < 3; ++r)
                talairach[r] = kFixedAffine[r][0] * p[0] + kFixedAffine[r][1] * p[1] + kFixedAffine[r][2] * p[2] +
                               kFixedAffine[r][3];
            TalairachToMni(talairach, mni);
            int64_t* targets[3] = {&ti, &tj, &tk};
            for (int r = 0; r < 3; ++r)
                *targets[r] =
                    IndexOf(g.qto_ijk[r][0] * mni[0] + g.qto_ijk[r][1] * mni[1] + g.qto_ijk[r][2] * mni[2] + g.qto_ijk[r][3]);
        });
    } else {
        PushVoxels<int16_t>(source, in.voxels, out, flags, [&](int i, int j, int k, int64_t& ti, int64_t& tj,
                                                              int64_t& tk) {
            MapVoxel(toTemplate, i, j, k, ti, tj, tk);
        });
    }
    FillUnmappedVoxels(static_cast<int16_t*>(out->data), flags.data(), out->nx, out->ny, out->nz);
    return out;
}

nifti_image* QZ_fMRIProcessing::NImNormToIndiv(nifti_image* source, nifti_image* reference,
                                               const std::string& matPath) {
    InputCopy handedBack;
    source = handedBack.Readable(source, pNormImage);
    if (source == nullptr || source->datatype != DT_FLOAT32_CODE || !HasVoxels(source, 4)) {
        ShowMessage("The volume to carry into subject space is missing or not float32; it was not mapped.");
        return nullptr;
    }
    if (reference == nullptr || VolumeVoxels(reference) == 0) {
        ShowMessage("The subject's reference image is missing or empty; nothing was mapped.");
        return nullptr;
    }
    const bool mapped = source->qform_code > 0 || source->sform_code > 0;
    double toSubject[4][4];
    if (mapped && ReadMatFile(matPath, toSubject) != 0) return nullptr;
    nifti_image* out = MakeNormOutput(pNormImage, reference, source);
    if (out == nullptr) {
        ShowMemoryShortage("Not enough memory for the mapped volume.");
        return nullptr;
    }
    // A scaled source is carried as its values, and the output is unscaled.
    const float* in = static_cast<const float*>(source->data);
    std::vector<float> values;
    if (IsScaled(*source)) {
        values.resize(static_cast<size_t>(VolumeVoxels(source)));
        VoxelsAsFloat(*source, 0, VolumeVoxels(source), values.data());
        in = values.data();
        MarkUnscaled(*out);
    }
    if (!mapped) return out;  // no spatial frame: nothing mapped
    std::vector<uint8_t> flags(static_cast<size_t>(VolumeVoxels(out)), 0);
    PushVoxels<float>(source, in, out, flags, [&](int i, int j, int k, int64_t& ti, int64_t& tj, int64_t& tk) {
        MapVoxel(toSubject, i, j, k, ti, tj, tk);
    });
    FillUnmappedVoxels(static_cast<float*>(out->data), flags.data(), out->nx, out->ny, out->nz);
    return out;
}
