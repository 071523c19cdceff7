#pragma once
// The 348 header bytes at the start of a .nii or .hdr file, judged before nifticlib builds a record
// from them, so that a refusal can say what is wrong instead of only that something is.

#include "parvane/nifti1_header.h"

#include <string>

namespace parvane {

struct StoredHeader {
    nifti_1_header raw;     // as stored, in the file's byte order
    bool swapped = false;   // the file's byte order is not this machine's
    bool isAnalyze = false; // no NIfTI-1 magic: an ANALYZE 7.5 header
};

// Reads the first 348 bytes of `path` (plain or gzip-compressed) and judges them. Returns an empty
// string and fills `stored` when nifticlib may take the header, else the reason it may not:
// a damaged gzip stream, a file shorter than a header, a NIfTI-2 header, a header size field that
// is neither order's 348, or a header that names an invalid field (among them a .nii whose
// vox_offset lies inside its first 352 bytes, and a spatial voxel size, pixdim[1..3], of 0 or not
// finite).
std::string ReadStoredHeader(const std::string& path, StoredHeader& stored);

// Judges a header given in memory as ReadStoredHeader judges one read from a file.
std::string JudgeHeader(const nifti_1_header& raw, StoredHeader& stored);

// The scale factor that SPM keeps in an ANALYZE 7.5 header's funused1 float (byte 112, where a
// NIfTI-1 header has scl_slope): the value in native order when the header is ANALYZE and the value
// is finite and not 0, else 0 ("unscaled").
float SpmScaleFactor(const StoredHeader& stored);

}  // namespace parvane
