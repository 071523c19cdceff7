// Resampling onto an axis-aligned grid of the image's smallest spacing, as
// nibabel.processing.resample_to_output(image, voxel_sizes=smallest spacing, order=1) does: the
// grid's corner is the lowest world corner of the image's bounding box, its size
// ceil((highest - lowest) / spacing) + 1 on each axis, and the image is read there trilinearly.
#include "call_boundary.h"
#include "grid_sampling.h"
#include "format/nifti_coordinates.h"
#include "format/nifti_writer.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "parvane/image_file_names.h"

#include <algorithm>
#include <cmath>
#include <limits>

int KVQ_NIFTI_IO::Resampling(const nifti_image* image, const std::string& outPath) {
    return Guarded<int>("resample the image", 0, &m_lastOperationFailure, [&]() {
        if (image == nullptr || image->data == nullptr) return Refuse("there is no image to resample"), 0;
        if (!parvane::IsScalarDatatype(image->datatype)) return Refuse("the image's datatype cannot be resampled"), 0;
        const parvane::Affine toWorld = parvane::VoxelToWorld(*image);
        double spacing[3];
        for (int a = 0; a < 3; ++a)
            spacing[a] = std::sqrt(toWorld[0][a] * toWorld[0][a] + toWorld[1][a] * toWorld[1][a] + toWorld[2][a] * toWorld[2][a]);
        const double step = std::min({spacing[0], spacing[1], spacing[2]});
        if (!(step > 0.0) || !std::isfinite(step)) return Refuse("the image's spacing is not positive"), 0;

        // The world bounding box of the voxel centres' corners.
        double low[3], high[3];
        std::fill(low, low + 3, std::numeric_limits<double>::infinity());
        std::fill(high, high + 3, -std::numeric_limits<double>::infinity());
        for (int corner = 0; corner < 8; ++corner) {
            const double v[3] = {corner & 1 ? image->nx - 1.0 : 0.0, corner & 2 ? image->ny - 1.0 : 0.0,
                                 corner & 4 ? image->nz - 1.0 : 0.0};
            for (int a = 0; a < 3; ++a) {
                const double w = toWorld[a][0] * v[0] + toWorld[a][1] * v[1] + toWorld[a][2] * v[2] + toWorld[a][3];
                low[a] = std::min(low[a], w);
                high[a] = std::max(high[a], w);
            }
        }
        double size[3];
        for (int a = 0; a < 3; ++a) size[a] = std::ceil((high[a] - low[a]) / step) + 1.0;
        if (size[0] * size[1] * size[2] > 2147483647.0) return Refuse("the resampled grid is too large"), 0;

        // The target grid as a header: an sform of the spacing with the box's corner as its origin.
        nifti_image grid;
        grid.nx = grid.dim[1] = static_cast<int>(size[0]);
        grid.ny = grid.dim[2] = static_cast<int>(size[1]);
        grid.nz = grid.dim[3] = static_cast<int>(size[2]);
        grid.dx = grid.pixdim[1] = grid.dy = grid.pixdim[2] = grid.dz = grid.pixdim[3] = static_cast<float>(step);
        grid.pixdim[0] = 1.0f;
        grid.xyz_units = image->xyz_units;
        grid.sform_code = image->sform_code > 0 ? image->sform_code : (image->qform_code > 0 ? image->qform_code : 2);
        grid.qform_code = 0;
        for (int a = 0; a < 3; ++a) {
            grid.sto_xyz[a][a] = static_cast<float>(step);
            grid.sto_xyz[a][3] = static_cast<float>(low[a]);
        }
        grid.sto_xyz[3][3] = 1.0f;
        std::copy(image->descrip, image->descrip + 80, grid.descrip);

        parvane::Affine map;
        if (!parvane::TargetToSourceVoxels(*image, grid, map)) return Refuse("the image's transform is singular"), 0;
        nifti_image* result = parvane::NewImageOnGrid(grid, *image, image->datatype);
        if (result == nullptr) return Refuse("there is not enough memory for the resampled image"), 0;
        // The sform's inverse and the quaternion fields follow the new grid (a writer stores them).
        result->qform_code = 0;
        parvane::Affine inverse;
        parvane::InvertAffine(parvane::VoxelToWorld(*result), inverse);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) result->sto_ijk[r][c] = static_cast<float>(inverse[r][c]);
        result->sto_ijk[3][3] = 1.0f;
        parvane::ResampleVolumes(*image, map, parvane::Interpolation::Trilinear, *result);

        std::string problem;
        const bool named = parvane::NameResult(*result, outPath, std::string(), problem);
        std::string cause;
        const bool written = named && parvane::WriteImageFiles(*result, &cause);
        FreeNiftiImage(result);
        if (!named) return Refuse(problem), 0;
        if (!written) return Refuse("the resampled image could not be written to " + outPath + ": " + cause), 0;
        m_lastOperationFailure.clear();
        return 1;
    });
}
