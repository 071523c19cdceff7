// The operations that put one image on another image's grid, and their common path: checks, the
// result record, sampling and naming. Each operation only picks the interpolation.
#include "call_boundary.h"
#include "grid_sampling.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "parvane/image_file_names.h"

#include <new>

// Returns null so that a check can record its reason and leave in one statement; the new reason
// replaces the previous one.
nifti_image* KVQ_NIFTI_IO::Refuse(const std::string& why) {
    m_lastOperationFailure = why;
    return nullptr;
}

// Takes over the result, which must not be null: it is freed when naming fails and handed to Adopt
// otherwise, so the caller must not free it in either case.
nifti_image* KVQ_NIFTI_IO::NamedResult(nifti_image* result, const std::string& outPath,
                                       const std::string& outExtension) {
    std::string problem;
    if (!parvane::NameResult(*result, outPath, outExtension, problem)) {
        FreeNiftiImage(result);
        return Refuse(problem);
    }
    m_lastOperationFailure.clear();
    return Adopt(result);
}

// The common path of the three public transforms below. The interpolation arrives as an int and is
// cast back to the enum unchecked, so callers must pass a value of parvane::Interpolation.
nifti_image* KVQ_NIFTI_IO::TransformOntoGrid(const nifti_image* image, const nifti_image* reference,
                                             const std::string& outPath, const std::string& outExtension,
                                             int interpolation, bool rgb) {
    return Guarded<nifti_image*>("put the image on the reference grid", nullptr, &m_lastOperationFailure,
                   [&]() -> nifti_image* {
        if (image == nullptr || reference == nullptr) return Refuse("there is no image to transform");
        if (image->data == nullptr) return Refuse("the image to transform has no voxels");
        // The accepted type must agree with the channel count passed to the sampling: RGB24 is
        // read as three bytes per voxel, a scalar type as one number.
        if (rgb ? image->datatype != DT_RGB24_CODE : !parvane::IsScalarDatatype(image->datatype))
            return Refuse(rgb ? "the image is not an RGB image" : "the image's datatype cannot be transformed");
        // The map runs from reference voxel to image voxel, so each result voxel is sampled
        // exactly once and no gaps arise. With a shared origin and axes, voxel 5 of a 2 mm
        // reference reads voxel 10 of a 1 mm image.
        parvane::Affine map;
        if (!parvane::TargetToSourceVoxels(*image, *reference, map))
            return Refuse("the image or the reference has a singular voxel-to-world transform");
        // The result keeps the image's datatype because the sampling reads and writes through one
        // and the same type.
        nifti_image* result = parvane::NewImageOnGrid(*reference, *image, image->datatype);
        if (result == nullptr) return Refuse("there is not enough memory for the transformed image");
        // This may also change the scaling in the result's header, so that scaling is final only
        // after the call.
        parvane::ResampleVolumes(*image, map, static_cast<parvane::Interpolation>(interpolation), *result, rgb ? 3 : 1);
        return NamedResult(result, outPath, outExtension);
    });
}

// Nearest neighbour (scipy order 0) of an image onto a reference's grid.
nifti_image* KVQ_NIFTI_IO::NiftiImageTransform(const nifti_image* image, const nifti_image* reference,
                                              const std::string& outPath, const std::string& outExtension) {
    // A point at 2.5 on an axis reads voxel 3. Neighbours are not blended, so labels 1 and 3 do
    // not produce a 2 between them.
    return TransformOntoGrid(image, reference, outPath, outExtension, static_cast<int>(parvane::Interpolation::Nearest),
                             false);
}

// Trilinear interpolation (scipy order 1) of an image onto a reference's grid.
nifti_image* KVQ_NIFTI_IO::NiftiImageTransformTrilinearInter(const nifti_image* image, const nifti_image* reference,
                                                            const std::string& outPath, const std::string& outExtension) {
    // A quarter of the way from a stored 10 to a stored 20 gives 12.5, which an integer type that
    // keeps its stored numbers rounds to 13.
    return TransformOntoGrid(image, reference, outPath, outExtension, static_cast<int>(parvane::Interpolation::Trilinear),
                             false);
}

// Trilinear interpolation of each colour channel of an image onto a reference's grid.
nifti_image* KVQ_NIFTI_IO::NiftiRGBTransform(const nifti_image* image, const nifti_image* reference,
                                            const std::string& outPath, const std::string& outExtension) {
    // Red mixes only with red, and likewise for the other channels; points outside the image
    // become black, and header scaling plays no part.
    return TransformOntoGrid(image, reference, outPath, outExtension, static_cast<int>(parvane::Interpolation::Trilinear),
                             true);
}
