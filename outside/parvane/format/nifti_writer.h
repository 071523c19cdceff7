#pragma once
// Writing a record as NIfTI-1 files: one .nii, or a .hdr/.img pair.

#include "velmoran_common/nifti_image.h"

namespace parvane {

// Writes `image` to its fname (and iname for a pair); see KVQ_NIFTI_IO::nifti_image_write.
bool WriteImageFiles(const nifti_image& image);

}  // namespace parvane
