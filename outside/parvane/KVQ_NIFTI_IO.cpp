/*
 * Implements image reading, writing, copying, coordinate conversion and part joining for
 * KVQ_NIFTI_IO. Images made by the two read calls pass through Adopt into m_ownedImages, and stay
 * there until ReleaseImage takes them out or the destructor frees the rest. That set is the state
 * shared between threads, which is why Adopt, ReleaseImage and OwnedImageCount take m_ownedMutex.
 * Work that touches files or buffers runs inside Guarded with a fallback result, and the reads and
 * writes leave their reason for failing in m_lastReadFailure or m_lastOperationFailure. The
 * coordinate calls are plain arithmetic on the image's affine and use none of this state.
 */
#include "parvane/KVQ_NIFTI_IO.h"

#include "call_boundary.h"
#include "format/nifti_coordinates.h"
#include "format/nifti_writer.h"
#include "format/nifticlib_bridge.h"
#include "parvane/file_parts.h"
#include "velmoran_common/file_names.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Nearest integer, halves away from zero; values beyond the int range (or NaN) become INT_MIN, which
// lies outside every grid.
int NearestIndex(double value) {
    // The comparison is negated so that NaN, which fails every ordered comparison, also returns
    // here. The bound lies below INT_MAX (2147483647), so the cast below cannot overflow.
    if (!(std::fabs(value) < 1e9)) return INT_MIN;
    return static_cast<int>(std::lround(value));
}

bool InsideGrid(const nifti_image& image, int i, int j, int k) {
    return i >= 0 && i < image.nx && j >= 0 && j < image.ny && k >= 0 && k < image.nz;
}

// Writes `length` units of `from` into `name` when it already holds that many, else replaces it.
void CopyName(char16_t*& name, int32_t& nameLength, const char16_t* from, int32_t length) {
    // A null source counts as an empty name, whatever length came with it.
    if (length < 0 || from == nullptr) length = 0;
    if (name == nullptr || nameLength != length) {
        delete[] name;
        name = new char16_t[static_cast<size_t>(length) + 1];
        // The terminator is written only for a new buffer, because a reused one has the same
        // length and keeps its own. A name of 3 units takes 4, with the zero at index 3.
        name[length] = 0;
    }
    if (length > 0) std::memcpy(name, from, static_cast<size_t>(length) * sizeof(char16_t));
    nameLength = length;
}

}  // namespace

KVQ_NIFTI_IO::KVQ_NIFTI_IO() = default;

// An image that was not released earlier ends with this object, so pointers handed out by the read
// calls must not outlive it.
KVQ_NIFTI_IO::~KVQ_NIFTI_IO() {
    for (nifti_image* image : m_ownedImages) FreeNiftiImage(image);
}

// A null image is handed back unregistered, so a failed read can be passed straight through.
nifti_image* KVQ_NIFTI_IO::Adopt(nifti_image* image) {
    if (image != nullptr) {
        std::lock_guard<std::mutex> lock(m_ownedMutex);
        m_ownedImages.insert(image);
    }
    return image;
}

// Erasing from the set decides who frees the image: of two threads releasing the same pointer, one
// gets 1 and the other 0. Null, and pointers this object does not own, also give 0 and are left
// alone. The image is freed after the lock is dropped, so other callers do not wait for it.
int KVQ_NIFTI_IO::ReleaseImage(nifti_image* image) {
    {
        std::lock_guard<std::mutex> lock(m_ownedMutex);
        if (image == nullptr || m_ownedImages.erase(image) == 0) return 0;
    }
    FreeNiftiImage(image);
    return 1;
}

size_t KVQ_NIFTI_IO::OwnedImageCount() const {
    std::lock_guard<std::mutex> lock(m_ownedMutex);
    return m_ownedImages.size();
}

nifti_image* KVQ_NIFTI_IO::nifti_image_read(const std::string& path, int readData) {
    bool voxelsFoundNoMemory = false;
    nifti_image* image = Guarded<nifti_image*>("read the image", nullptr, &m_lastReadFailure, [&]() -> nifti_image* {
        return Adopt(parvane::ReadImageFile(path, readData != 0, m_lastReadFailure, voxelsFoundNoMemory));
    });
    // Evaluated after Guarded has returned, since shortage can be noticed by the reader itself or
    // in the guarded call. A successful read sets the flag to false.
    m_lastReadRanOutOfMemory = image == nullptr && (voxelsFoundNoMemory || m_lastCallRanOutOfMemory);
    return image;
}

int KVQ_NIFTI_IO::nifti_image_write(nifti_image* image) { return WriteImage(image, true); }

int KVQ_NIFTI_IO::WriteIntoStagedNames(nifti_image* image) { return WriteImage(image, false); }

int KVQ_NIFTI_IO::WriteImage(nifti_image* image, bool stageEachFile) {
    // Cleared first so that a reason left by an earlier operation is not taken for this one's.
    m_lastOperationFailure.clear();
    return Guarded<int>("write the image", 0, &m_lastOperationFailure, [&]() {
        if (image == nullptr) {
            m_lastOperationFailure = "there is no image to write";
            return 0;
        }
        const auto how = stageEachFile ? parvane::ImageFileWrite::Staged : parvane::ImageFileWrite::IntoStagedNames;
        return parvane::WriteImageFiles(*image, &m_lastOperationFailure, how) ? 1 : 0;
    });
}

// Builds the image from a header already in memory; path is passed along with it. The result is
// owned like one from nifti_image_read and goes back through ReleaseImage.
nifti_image* KVQ_NIFTI_IO::nifti_hdr_read(const nifti_1_header& header, const std::string& path) {
    return Guarded<nifti_image*>("read the image header", nullptr, &m_lastReadFailure, [&]() -> nifti_image* {
        return Adopt(parvane::ImageFromHeader(header, path, m_lastReadFailure));
    });
}

int KVQ_NIFTI_IO::NiftiImageCopy(nifti_image* dst, const nifti_image* src) {
    return Guarded<int>("copy the image", 0, nullptr, [&]() {
        if (dst == nullptr || src == nullptr) return 0;
        // Copying an image onto itself is already done, and memcpy must not be given overlapping
        // ranges.
        if (dst == src) return 1;
        // The voxel buffer is made first: when it cannot be, dst is left as it was and the copy fails.
        const int64_t bytes = NiftiDataBytes(src);
        // A source without voxels is no failure: the header and both names are still copied and
        // the result is 1.
        const bool copyVoxels = bytes > 0 && src->data != nullptr;
        if (copyVoxels && dst->data == nullptr) {
            dst->data = std::calloc(static_cast<size_t>(bytes), 1);
            if (dst->data == nullptr) return 0;
        }
        CopyNiftiHeader(dst, src);
        CopyName(dst->fname, dst->fname_len, src->fname, src->fname_len);
        CopyName(dst->iname, dst->iname_len, src->iname, src->iname_len);
        if (copyVoxels) std::memcpy(dst->data, src->data, static_cast<size_t>(bytes));
        return 1;
    });
}

int KVQ_NIFTI_IO::NiftiParCopy(nifti_image* dst, const nifti_image* src) {
    return Guarded<int>("copy the image header", 0, nullptr, [&]() {
        if (dst == nullptr || src == nullptr) return 0;
        CopyNiftiHeader(dst, src);
        return 1;
    });
}

int KVQ_NIFTI_IO::ChangeFilePath(nifti_image* image, const std::string& fname, const std::string& iname) {
    return Guarded<int>("change the image file names", 0, nullptr, [&]() {
        if (image == nullptr) return 0;
        SetNiftiNames(image, Utf8ToUtf16(fname), Utf8ToUtf16(iname));
        return 1;
    });
}

// Finds the voxel nearest the world origin. If the origin lies off the grid the result is 0, but
// the computed indices are still stored.
int KVQ_NIFTI_IO::NiftiOff(const nifti_image* image, int& i, int& j, int& k) {
    return NiftiCoordxyzToIjk(image, 0.0f, 0.0f, 0.0f, i, j, k);
}

int KVQ_NIFTI_IO::NiftiCoordijkToXyz(const nifti_image* image, int i, int j, int k, float& x, float& y,
                                     float& z) {
    // For a null image x, y and z keep their old values, unlike the reverse conversion, which
    // zeroes its outputs. Indices are not checked against the grid, so those beyond it are
    // extrapolated. With a first row of (2, 0, 0, -90), voxel i = 45 gives x = 0.
    if (image == nullptr) return 0;
    const parvane::Affine a = parvane::VoxelToWorld(*image);
    x = static_cast<float>(a[0][0] * i + a[0][1] * j + a[0][2] * k + a[0][3]);
    y = static_cast<float>(a[1][0] * i + a[1][1] * j + a[1][2] * k + a[1][3]);
    z = static_cast<float>(a[2][0] * i + a[2][1] * j + a[2][2] * k + a[2][3]);
    return 1;
}

int KVQ_NIFTI_IO::NiftiCoordxyzToIjk(const nifti_image* image, float x, float y, float z, int& i, int& j,
                                     int& k) {
    // Zeroed first so that a null image or a singular transform leaves defined indices.
    i = j = k = 0;
    if (image == nullptr) return 0;
    parvane::Affine inverse;
    if (!parvane::InvertAffine(parvane::VoxelToWorld(*image), inverse)) return 0;
    const double w[3] = {x, y, z};
    int* index[3] = {&i, &j, &k};
    for (int r = 0; r < 3; ++r)
        *index[r] = NearestIndex(inverse[r][0] * w[0] + inverse[r][1] * w[1] + inverse[r][2] * w[2] + inverse[r][3]);
    // Indices off the grid are left as computed, with 0 as the result. The test follows rounding,
    // so a coordinate of -0.4 becomes 0 and is inside, while -0.5 becomes -1 and is outside.
    return InsideGrid(*image, i, j, k) ? 1 : 0;
}

int KVQ_NIFTI_IO::IntegerateFiles(const std::string& part1, const std::string& part2, const std::string& part3) {
    return Guarded<int>("join the file parts", 0, nullptr, [&]() {
        // The target name is derived from the first part alone; an empty one means failure, and no
        // joining is tried.
        const std::string target = parvane::JoinedFileName(part1);
        return !target.empty() && parvane::JoinFileParts(part1, part2, part3, target) ? 1 : 0;
    });
}

int KVQ_NIFTI_IO::IntegerateNImFiles(const std::string& part1, const std::string& part2,
                                     const std::string& part3) {
    return Guarded<int>("join the image parts", 0, nullptr, [&]() {
        // Differs from IntegerateFiles in how the target is named; the joining is the same.
        const std::string target = parvane::JoinedImageName(part1);
        return !target.empty() && parvane::JoinFileParts(part1, part2, part3, target) ? 1 : 0;
    });
}
