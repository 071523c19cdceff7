#pragma once
// Writing a record as NIfTI-1 files: one .nii, or a .hdr/.img pair.

#include "velmoran_common/nifti_image.h"

namespace parvane {

#include <string>

// Writes `image` to its fname (and iname for a pair); see KVQ_NIFTI_IO::nifti_image_write. On
// failure `failure` (when given) holds the cause in the system's words ("No space left on device").
bool WriteImageFiles(const nifti_image& image, std::string* failure = nullptr);

}  // namespace parvane
