#pragma once
// Writing a record as NIfTI-1 files: one .nii, or a .hdr/.img pair.

#include "velmoran_common/nifti_image.h"

namespace parvane {

#include <string>

// How the files reach their names.
enum class ImageFileWrite {
    Staged,           // each written under a staged name beside its target and renamed when complete
    IntoStagedNames,  // fname and iname are already staged files of the caller's: written as they are
};

// Writes `image` to its fname (and iname for a pair); see KVQ_NIFTI_IO::nifti_image_write. On
// failure `failure` (when given) holds the cause in the system's words ("No space left on device").
bool WriteImageFiles(const nifti_image& image, std::string* failure = nullptr,
                     ImageFileWrite how = ImageFileWrite::Staged);

}  // namespace parvane
