// Reading a NIfTI-1 / ANALYZE 7.5 image from bytes no one checked, in one of three forms chosen
// when the harness is built:
//   NIFTI_FORM_ONE_FILE  the input is a .nii file;
//   NIFTI_FORM_GZIP      the input is a .nii.gz file when it starts with the gzip magic, else it is
//                        compressed here first, so mutations reach the header behind the stream too.
//                        It is read twice: inflated whole (libdeflate) and as a zlib stream (the
//                        path of files over the memory limit), which must agree byte for byte or
//                        refuse with the same reason;
//   NIFTI_FORM_PAIR      the input's first 348 bytes are a .hdr file and the rest its .img file.
// A read that succeeds must hand out a record whose voxel buffer holds every voxel its dims claim
// (each byte is touched, so a short buffer shows under AddressSanitizer) and whose coordinate
// calls work; a read that fails must leave nothing allocated (LeakSanitizer checks that).

#include "parvane/KVQ_NIFTI_IO.h"
#include "scratch_files.h"

#include <cstdint>
#include <string>

#ifdef NIFTI_FORM_GZIP
#include "format/voxel_reader.h"

#include <cstring>
#include <zlib.h>
#endif

namespace {

std::string WriteInput(const uint8_t* data, size_t size) {
#if defined(NIFTI_FORM_ONE_FILE)
    return WriteScratchFile("input.nii", data, size).string();
#elif defined(NIFTI_FORM_GZIP)
    if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) return WriteScratchFile("input.nii.gz", data, size).string();
    const std::string path = (ScratchFolder() / "input.nii.gz").string();
    gzFile out = gzopen(path.c_str(), "wb1");
    if (out == nullptr) std::abort();
    if (size > 0) gzwrite(out, data, static_cast<unsigned>(size));
    gzclose(out);
    return path;
#elif defined(NIFTI_FORM_PAIR)
    const size_t headerBytes = size < 348 ? size : 348;
    WriteScratchFile("input.img", data + headerBytes, size - headerBytes);
    return WriteScratchFile("input.hdr", data, headerBytes).string();
#else
#error "choose the file form: NIFTI_FORM_ONE_FILE, NIFTI_FORM_GZIP or NIFTI_FORM_PAIR"
#endif
}

// Touches every voxel byte; the sum keeps the reads from being optimised away.
unsigned TouchVoxels(const nifti_image* image) {
    const auto* bytes = static_cast<const volatile uint8_t*>(image->data);
    const int64_t count = NiftiDataBytes(image);
    unsigned sum = 0;
    for (int64_t b = 0; b < count; ++b) sum += bytes[b];
    return sum;
}

#ifdef NIFTI_FORM_GZIP
// Reads the file's voxels inflated whole and streamed: both give the same bytes or the same reason.
void ExpectWholeAndStreamAgree(const std::string& path) {
    KVQ_NIFTI_IO whole, streamed;
    parvane::SetWholeGzipLimit(0);
    nifti_image* a = whole.nifti_image_read(path, 1);
    parvane::SetWholeGzipLimit(1);
    nifti_image* b = streamed.nifti_image_read(path, 1);
    parvane::SetWholeGzipLimit(0);
    if ((a == nullptr) != (b == nullptr) || whole.LastReadFailure() != streamed.LastReadFailure()) std::abort();
    if (a != nullptr && (NiftiDataBytes(a) != NiftiDataBytes(b) ||
                         std::memcmp(a->data, b->data, static_cast<size_t>(NiftiDataBytes(a))) != 0))
        std::abort();
    whole.ReleaseImage(a);
    streamed.ReleaseImage(b);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = WriteInput(data, size);
#ifdef NIFTI_FORM_GZIP
    ExpectWholeAndStreamAgree(path);
#endif
    KVQ_NIFTI_IO io;
    for (int readData : {0, 1}) {
        nifti_image* image = io.nifti_image_read(path, readData);
        if (image == nullptr) continue;
        if (readData == 1 && image->data != nullptr) TouchVoxels(image);
        int i = 0, j = 0, k = 0;
        float x = 0, y = 0, z = 0;
        io.NiftiOff(image, i, j, k);
        io.NiftiCoordijkToXyz(image, image->nx - 1, image->ny - 1, image->nz - 1, x, y, z);
        io.NiftiCoordxyzToIjk(image, x, y, z, i, j, k);
        io.ReleaseImage(image);
    }
    return 0;
}
