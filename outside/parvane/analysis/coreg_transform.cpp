// An image put on a reference's header by a known coregistration: the twelve values are a 3 x 4
// affine T (row-major, millimetres) from the reference's world to the image's world, so a reference
// voxel v is read at image voxel inverse(image voxel-to-world) * T * (reference voxel-to-world) * v,
// trilinearly, 0 outside. scipy.ndimage.affine_transform with that matrix does the same.
#include "call_boundary.h"
#include "grid_sampling.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/file_names.h"

#include <cmath>

nifti_image* KVQ_NIFTI_IO::NImCoregTransform(const nifti_image* image, const nifti_image* reference,
                                             const TMATRIXPAR* matrix) {
    return Guarded<nifti_image*>("coregister the image", nullptr, &m_lastOperationFailure, [&]() -> nifti_image* {
        if (image == nullptr || reference == nullptr || matrix == nullptr)
            return Refuse("there is no image, reference or matrix for the coregistration");
        if (image->data == nullptr) return Refuse("the image to coregister has no voxels");
        if (!parvane::IsScalarDatatype(image->datatype)) return Refuse("the image's datatype cannot be coregistered");
        parvane::Affine coregistration;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                coregistration[r][c] = matrix->fValue[4 * r + c];
                if (!std::isfinite(coregistration[r][c])) return Refuse("the coregistration matrix holds a value that is not a number");
            }
        parvane::Affine worldToImage, referenceCheck;
        const parvane::Affine referenceToWorld = parvane::VoxelToWorld(*reference);
        if (!parvane::InvertAffine(parvane::VoxelToWorld(*image), worldToImage) ||
            !parvane::InvertAffine(referenceToWorld, referenceCheck))
            return Refuse("the image or the reference has a singular voxel-to-world transform");
        const parvane::Affine map =
            parvane::ComposeAffines(worldToImage, parvane::ComposeAffines(coregistration, referenceToWorld));

        nifti_image* result = parvane::NewImageOnGrid(*reference, *image, image->datatype);
        if (result == nullptr) return Refuse("there is not enough memory for the coregistered image");
        parvane::ResampleVolumes(*image, map, parvane::Interpolation::Trilinear, *result);
        const auto nameOf = [](const char16_t* name, int length) {
            return name == nullptr || length <= 0 ? std::u16string() : std::u16string(name, static_cast<size_t>(length));
        };
        SetNiftiNames(result, InsertPrefixAfterLastSeparator(nameOf(image->fname, image->fname_len), u'r'),
                      InsertPrefixAfterLastSeparator(nameOf(image->iname, image->iname_len), u'r'));
        result->nifti_type = image->nifti_type;
        m_lastOperationFailure.clear();
        return Adopt(result);
    });
}
