// The atlas warp into a subject's space: a template-space atlas pulled onto a reference grid
// through the subject's "*seg_sn.mat" normalisation parameters (segmentation_warp.h).
//
// For each reference voxel the subject position is found (after the optional adjustment), the
// deformation is inverted there to a template point, and the atlas is read at that point by
// nearest neighbour, so labels stay labels. Points outside the atlas, and voxels whose inversion
// does not converge, get label 0 (the stored number whose value is 0 under the atlas's scaling); the
// latter are counted in one message.
#include "ostrel/KVQ_DTIProcessing.h"
#include "dti/segmentation_warp.h"

#include "velmoran_common/file_names.h"
#include "velmoran_common/nifti_image.h"
#include "ostrel/normalisation_adjustment.h"
#include "velmoran_common/parallel_for.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace {

using ostrel::Matrix4;

// The 1-based-free (0-based) voxel-to-world matrix of a record: sform, else qform, else spacings.
Matrix4 VoxelToWorld(const nifti_image& image) {
    Matrix4 m{};
    const float (*stored)[4] = image.sform_code > 0 ? image.sto_xyz : (image.qform_code > 0 ? image.qto_xyz : nullptr);
    if (stored != nullptr) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) m[r][c] = stored[r][c];
    } else {
        m[0][0] = image.dx;
        m[1][1] = image.dy;
        m[2][2] = image.dz;
    }
    m[3][3] = 1.0;
    return m;
}

Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

Matrix4 Identity() {
    Matrix4 m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1.0;
    return m;
}

// The rigid adjustment in world space: rotation about x, then y, then z (degrees), then the shift (mm).
Matrix4 AdjustmentMatrix(const NORMADJPAR& adjust) {
    const double rad = std::numbers::pi / 180.0;
    const double cx = std::cos(adjust.rotationDegrees[0] * rad), sx = std::sin(adjust.rotationDegrees[0] * rad);
    const double cy = std::cos(adjust.rotationDegrees[1] * rad), sy = std::sin(adjust.rotationDegrees[1] * rad);
    const double cz = std::cos(adjust.rotationDegrees[2] * rad), sz = std::sin(adjust.rotationDegrees[2] * rad);
    Matrix4 rx = Identity(), ry = Identity(), rz = Identity(), shift = Identity();
    rx[1][1] = cx, rx[1][2] = -sx, rx[2][1] = sx, rx[2][2] = cx;
    ry[0][0] = cy, ry[0][2] = sy, ry[2][0] = -sy, ry[2][2] = cy;
    rz[0][0] = cz, rz[0][1] = -sz, rz[1][0] = sz, rz[1][1] = cz;
    for (int a = 0; a < 3; ++a) shift[a][3] = adjust.shiftMm[a];
    return Multiply(shift, Multiply(rz, Multiply(ry, rx)));
}

bool IsLabelDatatype(int datatype) {
    return datatype == DT_UINT8_CODE || datatype == DT_INT16_CODE || datatype == DT_INT32_CODE ||
           datatype == DT_FLOAT32_CODE || datatype == DT_FLOAT64_CODE;
}

}  // namespace

nifti_image* KVQ_DTIProcessing::ObtainDTIBAMask(const std::string& matPath, const nifti_image* atlas,
                                                const nifti_image* reference, const std::string& outPath) {
    return ObtainDTIBAMaskNew(matPath, atlas, reference, outPath, nullptr);
}

nifti_image* KVQ_DTIProcessing::ObtainDTIBAMaskNew(const std::string& matPath, const nifti_image* atlas,
                                                   const nifti_image* reference, const std::string& outPath,
                                                   const NORMADJPAR* adjustment) {
    if (atlas == nullptr || atlas->data == nullptr) return Refuse("there is no atlas image to warp"), nullptr;
    if (reference == nullptr || reference->nx < 1 || reference->ny < 1 || reference->nz < 1)
        return Refuse("there is no reference image to warp the atlas onto"), nullptr;
    if (!IsLabelDatatype(atlas->datatype)) return Refuse("the atlas image's datatype cannot be warped"), nullptr;
    if (outPath.empty()) return Refuse("the warped atlas has no file name"), nullptr;
    // Voxels the atlas does not reach hold label 0: the stored number that reads as 0 under the
    // atlas's scaling (stored 0 without an intercept).
    unsigned char labelZero[8] = {};
    if (!StoredBytesFor(0.0, atlas->datatype, ScalingOf(*atlas), labelZero))
        return Refuse("the atlas image's scaling (scl_slope, scl_inter) gives no stored number the value 0, which "
                      "the voxels outside the atlas take"),
               nullptr;
    const bool zeroBytes = std::all_of(std::begin(labelZero), std::end(labelZero), [](unsigned char b) {
        return b == 0;
    });

    int atlasDim[3] = {atlas->nx, atlas->ny, atlas->nz};
    ostrel::SegmentationWarp warp;
    std::string problem;
    if (!ostrel::ReadSegmentationWarp(matPath, atlasDim, warp, problem)) return Refuse(problem), nullptr;

    // Reference voxel (0-based) -> subject voxel (1-based), with the adjustment applied in world space.
    const Matrix4 referenceToWorld = VoxelToWorld(*reference);
    Matrix4 worldToReference;
    if (!ostrel::InvertMatrix4(referenceToWorld, worldToReference))
        return Refuse("the reference image's transform is singular"), nullptr;
    Matrix4 oneBased = Identity();
    for (int a = 0; a < 3; ++a) oneBased[a][3] = 1.0;
    Matrix4 referenceToSubject = oneBased;
    if (adjustment != nullptr)
        referenceToSubject =
            Multiply(oneBased, Multiply(worldToReference, Multiply(AdjustmentMatrix(*adjustment), referenceToWorld)));

    // Template voxel (1-based) -> atlas voxel (0-based): through the template's world matrix when
    // the file says where the template lies, else the atlas grid is the template grid.
    Matrix4 templateToAtlas = Identity();
    for (int a = 0; a < 3; ++a) templateToAtlas[a][3] = -1.0;
    if (warp.hasTemplate) {
        Matrix4 worldToAtlas;
        if (!ostrel::InvertMatrix4(VoxelToWorld(*atlas), worldToAtlas))
            return Refuse("the atlas image's transform is singular"), nullptr;
        templateToAtlas = Multiply(worldToAtlas, warp.templateMat);
    }

    // The result: the reference grid (3-D) with the atlas's datatype and scaling.
    nifti_image* result = new nifti_image();
    CopyNiftiHeader(result, reference);
    result->datatype = atlas->datatype;
    result->nbyper = atlas->nbyper;
    result->scl_slope = atlas->scl_slope;
    result->scl_inter = atlas->scl_inter;
    result->ndim = result->dim[0] = 3;
    result->nt = result->nu = result->nv = result->nw = 1;
    for (int d = 4; d < 8; ++d) result->dim[d] = 1;
    result->nvox = reference->nx * reference->ny * reference->nz;
    result->cal_min = atlas->cal_min;
    result->cal_max = atlas->cal_max;
    result->data = std::calloc(static_cast<size_t>(result->nvox), static_cast<size_t>(result->nbyper));
    if (result->data == nullptr) {
        FreeNiftiImage(result);
        return Refuse("there is not enough memory for the warped atlas"), nullptr;
    }
    const std::u16string headerName = Utf8ToUtf16(outPath);
    std::u16string imageName = headerName;
    if (imageName.size() > 4 && imageName.compare(imageName.size() - 4, 4, u".hdr") == 0)
        imageName.replace(imageName.size() - 4, 4, u".img");
    SetNiftiNames(result, headerName, imageName);
    // The file kind follows the name, not the reference's (a pair's header copied into "Waal.nii").
    result->nifti_type = imageName == headerName ? 1 : 2;

    if (!zeroBytes) {
        auto* voxels = static_cast<unsigned char*>(result->data);
        for (int64_t v = 0; v < result->nvox; ++v) std::memcpy(voxels + v * result->nbyper, labelZero, result->nbyper);
    }
    const ostrel::DeformationInverter inverter(warp);
    const int nx = reference->nx, ny = reference->ny, nz = reference->nz;
    const int64_t slice = static_cast<int64_t>(nx) * ny;
    const size_t bytes = static_cast<size_t>(atlas->nbyper);
    const auto* source = static_cast<const unsigned char*>(atlas->data);
    auto* target = static_cast<unsigned char*>(result->data);
    std::atomic<int64_t> unconverged{0};
    ParallelFor(static_cast<int64_t>(nz) * ny, [&](int64_t begin, int64_t end) {
        int64_t missed = 0;
        for (int64_t row = begin; row < end; ++row) {
            const int z = static_cast<int>(row / ny), y = static_cast<int>(row % ny);
            for (int x = 0; x < nx; ++x) {
                const double v[3] = {double(x), double(y), double(z)};
                double s[3], t[3];
                for (int r = 0; r < 3; ++r)
                    s[r] = referenceToSubject[r][0] * v[0] + referenceToSubject[r][1] * v[1] +
                           referenceToSubject[r][2] * v[2] + referenceToSubject[r][3];
                if (!inverter.Invert(s, t)) {
                    ++missed;
                    continue;
                }
                int64_t index[3];
                bool inside = true;
                for (int r = 0; r < 3; ++r) {
                    const double a = templateToAtlas[r][0] * t[0] + templateToAtlas[r][1] * t[1] +
                                     templateToAtlas[r][2] * t[2] + templateToAtlas[r][3];
                    // Only points within the outermost voxel centres are read, as a
                    // nearest-neighbour resampler that pads with 0 does; ties round up.
                    inside = inside && a >= 0.0 && a <= atlasDim[r] - 1.0;
                    index[r] = inside ? static_cast<int64_t>(std::floor(a + 0.5)) : 0;
                }
                if (!inside) continue;
                const int64_t from = index[0] + static_cast<int64_t>(atlasDim[0]) * (index[1] + static_cast<int64_t>(atlasDim[1]) * index[2]);
                std::memcpy(target + (z * slice + static_cast<int64_t>(y) * nx + x) * bytes, source + from * bytes, bytes);
            }
        }
        unconverged += missed;
    });
    if (unconverged > 0)
        Refuse("the warp could not be inverted at " + std::to_string(unconverged.load()) +
               " voxels of the reference grid; they were given label 0");
    return result;
}
