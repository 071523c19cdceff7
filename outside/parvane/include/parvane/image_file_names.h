#pragma once
// Names of a result image from an output path and an extension: "nii" or ".nii" gives one .nii file,
// "hdr" or "img" (with or without the dot) a .hdr/.img pair, an empty extension the path's own
// (".nii", ".nii.gz", ".hdr" or ".img"). The path's own extension, when it is one of those, is
// replaced; any other extension is refused, so a result never lands under a name no reader knows.

#include "velmoran_common/nifti_image.h"

#include <string>

namespace parvane {

// Sets fname, iname and nifti_type of `image`. False, with the reason in `problem`, when the
// extension is not one of the above or the path has no file name.
bool NameResult(nifti_image& image, const std::string& path, const std::string& extension, std::string& problem);

// The path without a recognised image extension (".nii.gz", ".nii", ".hdr", ".img"); the path as it
// is otherwise. `extension` receives the removed extension without its dot ("" when none).
std::string ImageStem(const std::string& path, std::string& extension);

}  // namespace parvane
