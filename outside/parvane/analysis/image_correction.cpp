// Mending the faults of a header or voxel buffer that make later steps fail or spread NaNs:
// non-finite float voxels, a scale slope of 0 or not finite, spacings <= 0 and a missing qform where
// a valid sform exists (readers that use the qform then agree with those that use the sform).
#include "format/nifti_coordinates.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/voxel_values.h"

#include <algorithm>
#include <cmath>

namespace {

// The qform's matrix from its quaternion, qfac, spacings and offsets (NIfTI-1's method 2).
void QuaternionToMatrix(nifti_image& image) {
    double b = image.quatern_b, c = image.quatern_c, d = image.quatern_d;
    double a = 1.0 - (b * b + c * c + d * d);
    if (a < 1e-7) {  // a quaternion at (or past) unit length: normalise it, a = 0
        const double norm = 1.0 / std::sqrt(b * b + c * c + d * d);
        b *= norm, c *= norm, d *= norm, a = 0.0;
    } else {
        a = std::sqrt(a);
    }
    const double zFactor = image.qfac < 0 ? -1.0 : 1.0;
    const double spacing[3] = {image.dx, image.dy, image.dz * zFactor};
    const double r[3][3] = {{a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)},
                            {2 * (b * c + a * d), a * a + c * c - b * b - d * d, 2 * (c * d - a * b)},
                            {2 * (b * d - a * c), 2 * (c * d + a * b), a * a + d * d - c * c - b * b}};
    const double offset[3] = {image.qoffset_x, image.qoffset_y, image.qoffset_z};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) image.qto_xyz[row][col] = static_cast<float>(r[row][col] * spacing[col]);
        image.qto_xyz[row][3] = static_cast<float>(offset[row]);
        image.qto_xyz[3][row] = 0.0f;
    }
    image.qto_xyz[3][3] = 1.0f;
    parvane::Affine m{}, inverse{};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) m[row][col] = image.qto_xyz[row][col];
    parvane::InvertAffine(m, inverse);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) image.qto_ijk[row][col] = static_cast<float>(inverse[row][col]);
    image.qto_ijk[3][0] = image.qto_ijk[3][1] = image.qto_ijk[3][2] = 0.0f;
    image.qto_ijk[3][3] = 1.0f;
}

// The quaternion of the sform's rotation (its columns normalised; a negative determinant becomes
// qfac -1), by the standard matrix-to-quaternion formula. The sform's shear, if any, has no qform
// form and is dropped.
bool QformFromSform(nifti_image& image) {
    double r[3][3];
    double norm[3];
    for (int col = 0; col < 3; ++col) {
        norm[col] = std::sqrt(image.sto_xyz[0][col] * image.sto_xyz[0][col] + image.sto_xyz[1][col] * image.sto_xyz[1][col] +
                              image.sto_xyz[2][col] * image.sto_xyz[2][col]);
        if (!(norm[col] > 0.0) || !std::isfinite(norm[col])) return false;
        for (int row = 0; row < 3; ++row) r[row][col] = image.sto_xyz[row][col] / norm[col];
    }
    const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                       r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    if (!(std::fabs(det) > 1e-6)) return false;
    double qfac = 1.0;
    if (det < 0) {
        qfac = -1.0;
        for (int row = 0; row < 3; ++row) r[row][2] = -r[row][2];
    }
    double a = r[0][0] + r[1][1] + r[2][2] + 1.0, b, c, d;
    if (a > 0.5) {
        a = 0.5 * std::sqrt(a);
        b = 0.25 * (r[2][1] - r[1][2]) / a;
        c = 0.25 * (r[0][2] - r[2][0]) / a;
        d = 0.25 * (r[1][0] - r[0][1]) / a;
    } else {
        const double xd = 1.0 + r[0][0] - (r[1][1] + r[2][2]);
        const double yd = 1.0 + r[1][1] - (r[0][0] + r[2][2]);
        const double zd = 1.0 + r[2][2] - (r[0][0] + r[1][1]);
        if (xd > 1.0) {
            b = 0.5 * std::sqrt(xd);
            c = 0.25 * (r[0][1] + r[1][0]) / b;
            d = 0.25 * (r[0][2] + r[2][0]) / b;
            a = 0.25 * (r[2][1] - r[1][2]) / b;
        } else if (yd > 1.0) {
            c = 0.5 * std::sqrt(yd);
            b = 0.25 * (r[0][1] + r[1][0]) / c;
            d = 0.25 * (r[1][2] + r[2][1]) / c;
            a = 0.25 * (r[0][2] - r[2][0]) / c;
        } else {
            d = 0.5 * std::sqrt(zd);
            b = 0.25 * (r[0][2] + r[2][0]) / d;
            c = 0.25 * (r[1][2] + r[2][1]) / d;
            a = 0.25 * (r[1][0] - r[0][1]) / d;
        }
        if (a < 0.0) b = -b, c = -c, d = -d;
    }
    image.quatern_b = static_cast<float>(b);
    image.quatern_c = static_cast<float>(c);
    image.quatern_d = static_cast<float>(d);
    image.qfac = image.pixdim[0] = static_cast<float>(qfac);
    image.qoffset_x = image.sto_xyz[0][3];
    image.qoffset_y = image.sto_xyz[1][3];
    image.qoffset_z = image.sto_xyz[2][3];
    image.dx = image.pixdim[1] = static_cast<float>(norm[0]);
    image.dy = image.pixdim[2] = static_cast<float>(norm[1]);
    image.dz = image.pixdim[3] = static_cast<float>(norm[2]);
    image.qform_code = image.sform_code;
    QuaternionToMatrix(image);
    return true;
}

template <typename T>
int ZeroNonFinite(T* values, int64_t count) {
    int fixes = 0;
    for (int64_t v = 0; v < count; ++v)
        if (!std::isfinite(values[v])) values[v] = T(0), ++fixes;
    return fixes;
}

}  // namespace

int KVQ_NIFTI_IO::NImCorrection(nifti_image* image) {
    if (image == nullptr) {
        m_lastOperationFailure = "there is no image to correct";
        return 0;
    }
    int fixes = 0;
    if (image->data != nullptr) {
        if (image->datatype == DT_FLOAT32_CODE) fixes += ZeroNonFinite(static_cast<float*>(image->data), image->nvox);
        if (image->datatype == DT_FLOAT64_CODE) fixes += ZeroNonFinite(static_cast<double*>(image->data), image->nvox);
    }
    // An unscaled image ignores its intercept: the mended slope of 1 takes an intercept of 0 with it,
    // so every voxel keeps the value it had.
    if (!HeaderSetsScaling(*image)) {
        image->scl_slope = 1.0f, ++fixes;
        if (image->scl_inter != 0.0f) image->scl_inter = 0.0f, ++fixes;
    }
    if (!std::isfinite(image->scl_inter)) image->scl_inter = 0.0f, ++fixes;
    float* spacings[3] = {&image->dx, &image->dy, &image->dz};
    bool spacingFixed = false;
    for (int a = 0; a < 3; ++a)
        if (!(*spacings[a] > 0.0f) || !std::isfinite(*spacings[a])) {
            *spacings[a] = image->pixdim[a + 1] = 1.0f;
            spacingFixed = true;
            ++fixes;
        }
    if (image->qform_code <= 0 && image->sform_code > 0) {
        if (QformFromSform(*image)) ++fixes;
    } else if (spacingFixed && image->qform_code > 0) {
        QuaternionToMatrix(*image);  // the qform's matrix follows its mended spacings
    }
    m_lastOperationFailure.clear();
    return fixes;
}
