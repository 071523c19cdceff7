// Nearest neighbour (scipy order 0) of an image onto a reference's grid.
#include "grid_sampling.h"
#include "parvane/KVQ_NIFTI_IO.h"

nifti_image* KVQ_NIFTI_IO::NiftiImageTransform(const nifti_image* image, const nifti_image* reference,
                                              const std::string& outPath, const std::string& outExtension) {
    return TransformOntoGrid(image, reference, outPath, outExtension, static_cast<int>(parvane::Interpolation::Nearest),
                             false);
}
