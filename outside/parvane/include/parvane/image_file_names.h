#pragma once
// The one file-name rule of images written as NIfTI: which files an image saved under a path goes to.
//
// By the path's own extension (compared without regard to case): ".nii" or ".nii.gz" gives one file,
// the path as it stands, nifti_type 1; ".hdr" or ".img", each optionally followed by ".gz", gives a
// header/voxel pair, nifti_type 2: the path's stem plus ".hdr" and ".img", each with the path's ".gz"
// when it has one (gzip-compressed files, which the reader accepts). A requested extension ("nii",
// ".hdr", "img.gz", ...) replaces the path's own image extension; "gz" alone asks for the path's own
// compressed form. Any other extension, a path without an extension, or a name that is only an
// extension (".nii") gives no names, so an image never lands under a name no reader knows.
//
// Paths are UTF-8; '/' and '\' both separate folders.

#include "velmoran_common/nifti_image.h"

#include <optional>
#include <string>

namespace parvane {

struct ImageFileNames {
    std::string header;  // fname: the .nii file, or the .hdr of a pair
    std::string voxels;  // iname: the .nii file again, or the .img of a pair
    int niftiType = 0;   // 1 one file, 2 a pair
};

// The names of an image saved under `path` with `extension` ("" for the path's own). Empty, with the
// reason in `problem`, when the rule above gives none.
std::optional<ImageFileNames> ImageFileNamesFor(const std::string& path, const std::string& extension,
                                                std::string& problem);

// The same without the reason.
std::optional<ImageFileNames> ImageFileNamesFor(const std::string& path);

// Sets fname, iname and nifti_type of `image` by the rule. False, with the reason in `problem`, when
// it gives no names (the image is then left as it was).
bool NameResult(nifti_image& image, const std::string& path, const std::string& extension, std::string& problem);

// The path without a recognised image extension (".nii.gz", ".nii", ".hdr.gz", ".img.gz", ".hdr",
// ".img"); the path as it is otherwise. `extension` receives the removed extension without its
// leading dot, in lower case ("" when none).
std::string ImageStem(const std::string& path, std::string& extension);

}  // namespace parvane
