#pragma once
// The one place that talks to nifticlib. nifticlib declares its own `nifti_image`, `nifti1_extension`
// and `nifti_1_header`; its names are hidden inside nifticlib_bridge.cpp, and everything outside
// sees only this project's record.

#include "parvane/nifti1_header.h"
#include "velmoran_common/nifti_image.h"

#include <string>

namespace parvane {

// Reads an image with nifticlib and converts it to a new record (make it yours: the caller releases it
// with FreeNiftiImage). Returns null for anything unreadable, with the reason in `problem` (empty
// on success) and `memoryRanOut` set when no memory could be had for the voxels; see
// KVQ_NIFTI_IO::nifti_image_read.
nifti_image* ReadImageFile(const std::string& path, bool readData, std::string& problem, bool& memoryRanOut);

// A new record (no voxels) from a 348-byte header in either byte order, named by `path`. Null, with
// the reason in `problem`, when the header is not valid.
nifti_image* ImageFromHeader(const nifti_1_header& header, const std::string& path, std::string& problem);

// The 348-byte header that describes `image` (native byte order, magic and vox_offset left for the
// writer to set).
nifti_1_header HeaderFromImage(const nifti_image& image);

// Bytes per voxel of a NIfTI-1 datatype code, 0 for codes that are not NIfTI-1's (or DT_BINARY).
int BytesPerVoxel(int datatype);

}  // namespace parvane
