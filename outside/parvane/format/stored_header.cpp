#include "stored_header.h"

#include "nifticlib_bridge.h"
#include "voxel_reader.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>

namespace parvane {
namespace {

constexpr int32_t kNifti1HeaderSize = 348;
constexpr int32_t kNifti2HeaderSize = 540;

int16_t Swapped(int16_t v) { return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(v))); }
int32_t Swapped(int32_t v) { return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v))); }
float Swapped(float v) { return std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(v))); }

template <class T>
T Native(T stored, bool swapped) {
    return swapped ? Swapped(stored) : stored;
}

// Where a one-file image's voxels may start at the earliest: after the 348 header bytes and the
// four bytes that say whether extensions follow.
constexpr int32_t kFirstVoxelByteOfOneFile = 352;

std::string Invalid(const std::string& what) { return "the header is invalid: " + what; }

// A stored float as a message shows it: "NaN" for any not-a-number, whatever its sign bit.
std::string FloatText(float value) {
    if (std::isnan(value)) return "NaN";
    std::ostringstream text;
    text << value;
    return text.str();
}

bool MagicIs(const nifti_1_header& raw, const char (&magic)[4]) { return std::memcmp(raw.magic, magic, 4) == 0; }

}  // namespace

std::string JudgeHeader(const nifti_1_header& raw, StoredHeader& stored) {
    stored.raw = raw;
    if (raw.sizeof_hdr == kNifti2HeaderSize || Swapped(raw.sizeof_hdr) == kNifti2HeaderSize)
        return "NIfTI-2 files are not read (only NIfTI-1 and ANALYZE 7.5)";
    if (raw.sizeof_hdr == kNifti1HeaderSize) {
        stored.swapped = false;
    } else if (Swapped(raw.sizeof_hdr) == kNifti1HeaderSize) {
        stored.swapped = true;
    } else {
        return "it is not a NIfTI-1 or ANALYZE 7.5 file (its header size field is " +
               std::to_string(raw.sizeof_hdr) + ", not 348)";
    }
    const bool swapped = stored.swapped;
    stored.isAnalyze = !MagicIs(raw, "n+1") && !MagicIs(raw, "ni1");

    const int rank = Native(raw.dim[0], swapped);
    if (rank < 1 || rank > 7)
        return Invalid("dim[0] is " + std::to_string(rank) + " (the number of dimensions, 1 to 7)");
    // nifticlib quietly reads a size <= 0 as 1; such a header is refused instead.
    int64_t voxels = 1;
    for (int d = 1; d <= rank; ++d) {
        const int size = Native(raw.dim[d], swapped);
        if (size <= 0) return Invalid("dim[" + std::to_string(d) + "] is " + std::to_string(size));
        voxels *= size;
        if (voxels > INT32_MAX) {
            // The record counts voxels in 32 bits; say how many the header claims in full.
            long double all = 1;
            for (int e = 1; e <= rank; ++e) all *= Native(raw.dim[e], swapped);
            std::ostringstream text;
            text.precision(0);
            text << std::fixed << all;
            return Invalid("its dimensions give " + text.str() + " voxels, more than 2147483647");
        }
    }

    const int datatype = Native(raw.datatype, swapped);
    if (datatype == 1) return Invalid("datatype 1 (one bit per voxel) is not read");
    if (BytesPerVoxel(datatype) == 0)
        return Invalid("datatype " + std::to_string(datatype) + " is not a NIfTI-1 voxel type");

    const float offset = Native(raw.vox_offset, swapped);
    if (!std::isfinite(offset) || offset < 0.0f || offset > static_cast<float>(INT32_MAX))
        return Invalid("vox_offset is " + FloatText(offset));
    // A .nii file holds the header and the four extender bytes before its voxels; nifticlib would
    // read a smaller offset from byte 348 (or 352 after extensions), so the voxels would arrive
    // shifted. A pair's offset counts in its .img file, where 0 is usual.
    if (MagicIs(raw, "n+1") && offset < static_cast<float>(kFirstVoxelByteOfOneFile))
        return Invalid("vox_offset is " + FloatText(offset) + " (a .nii file keeps its voxels at byte " +
                       std::to_string(kFirstVoxelByteOfOneFile) + " or later)");

    // nifticlib turns a voxel size that is 0 or not finite into 1 mm, which would put the image on
    // a grid it does not have. Only the spatial dimensions the image has are judged: a time step of
    // 0 is common, and so is a size left 0 for a dimension the image lacks.
    for (int d = 1; d <= std::min(rank, 3); ++d) {
        const float size = Native(raw.pixdim[d], swapped);
        if (!std::isfinite(size) || size == 0.0f)
            return Invalid("pixdim[" + std::to_string(d) + "] is " + FloatText(size) + " (the voxel size along dim[" +
                           std::to_string(d) + "] must be a finite number other than 0)");
    }
    return {};
}

std::string ReadStoredHeader(const std::string& path, StoredHeader& stored) {
    // gzread reads a plain file as it is, so one path serves both.
    gzFile file = ::gzopen(path.c_str(), "rb");
    if (file == nullptr) return "the file could not be opened";
    nifti_1_header raw;
    std::memset(&raw, 0, sizeof(raw));
    const int got = ::gzread(file, &raw, sizeof(raw));
    int zlibError = Z_OK;
    const char* zlibMessage = ::gzerror(file, &zlibError);
    const std::string message = ZlibMessageWithoutPath(zlibMessage != nullptr ? zlibMessage : "", path);
    const bool direct = ::gzdirect(file) != 0;
    ::gzclose(file);
    if (!direct && zlibError == Z_BUF_ERROR)  // zlib's "unexpected end of file": the stream is cut
        return "the file is shorter than a header (its gzip stream breaks off)";
    if (!direct && zlibError != Z_OK) return "the gzip stream is damaged (" + message + ")";
    if (got < 0) return "the file could not be read";
    if (got < static_cast<int>(sizeof(raw))) {
        // Only the first four bytes are needed to tell a NIfTI-2 file; judge those too.
        if (got >= 4 && (raw.sizeof_hdr == kNifti2HeaderSize || Swapped(raw.sizeof_hdr) == kNifti2HeaderSize))
            return "NIfTI-2 files are not read (only NIfTI-1 and ANALYZE 7.5)";
        return "the file is shorter than a header (" + std::to_string(got) + " of 348 bytes)";
    }
    return JudgeHeader(raw, stored);
}

float SpmScaleFactor(const StoredHeader& stored) {
    if (!stored.isAnalyze) return 0.0f;
    // funused1 lies where NIfTI-1 keeps scl_slope.
    const float factor = Native(stored.raw.scl_slope, stored.swapped);
    return std::isfinite(factor) && factor != 0.0f ? factor : 0.0f;
}

}  // namespace parvane
