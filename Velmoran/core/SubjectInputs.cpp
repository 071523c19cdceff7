/*
 * Derives a subject's output name from its folder and reads its images into handles that release
 * themselves through the reader that loaded them. A read reports failure by an empty handle and
 * the text in `error`, so callers test the handle before use. The two path helpers work on the
 * names stored inside a loaded image, converting them from UTF-16 first.
 */
#include "core/SubjectInputs.h"

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/folder_listing.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

std::string SubjectOutputName(const std::filesystem::path& subjectFolder) {
    std::filesystem::path folder = subjectFolder;
    if (!folder.has_filename()) folder = folder.parent_path();  // "…/Sub1/" names Sub1
    const std::string name = folder.filename().string();
    // Only the first letter may vary in case: "sub01" gives "Sub01", while "SUB01" is returned
    // unchanged.
    if (name.size() >= 3 && (name[0] == 'S' || name[0] == 's') && name[1] == 'u' && name[2] == 'b')
        return "Sub" + name.substr(3);
    return name;
}

// The handle keeps a plain pointer to its reader, so the reader must outlive every image it
// loaded.
void ImageReleaser::operator()(nifti_image* image) const {
    if (io != nullptr && image != nullptr) io->ReleaseImage(image);
}

SubjectImage ReadSubjectImage(KVQ_NIFTI_IO& io, const std::filesystem::path& path, std::string& error,
                              bool* memoryRanOut) {
    if (memoryRanOut != nullptr) *memoryRanOut = false;
    if (path.empty()) {
        error = "no image";
        return SubjectImage(nullptr, ImageReleaser{&io});
    }
    // A volume that cannot be opened (a link to a drive not mounted, a file without read permission)
    // is named with the system's reason, not judged by its name. Of a pair, the voxels' file counts too.
    std::string unreadable = UnreadableReason(path);
    std::filesystem::path voxels = path;
    if (unreadable.empty() && path.extension() == ".hdr") {
        voxels.replace_extension(".img");
        std::error_code ec;
        // symlink_status does not follow links, so a ".img" link whose target is gone still counts
        // as present and gets its reason reported. With no ".img" at all, the read below decides.
        if (std::filesystem::exists(std::filesystem::symlink_status(voxels, ec))) unreadable = UnreadableReason(voxels);
    }
    if (!unreadable.empty()) {
        error = voxels.filename().string() + " could not be read: " + unreadable;
        return SubjectImage(nullptr, ImageReleaser{&io});
    }
    nifti_image* image = io.nifti_image_read(path.string(), 1);
    if (image == nullptr) {
        error = path.filename().string() + " could not be read: " + io.LastReadFailure();
        if (memoryRanOut != nullptr) *memoryRanOut = io.LastReadRanOutOfMemory();
    }
    return SubjectImage(image, ImageReleaser{&io});
}

std::filesystem::path ImageFileOf(const nifti_image& image) {
    return std::filesystem::path(Utf16ToUtf8(image.iname, image.iname_len));
}

bool MoveImageNamesInto(KVQ_NIFTI_IO& io, nifti_image& image, const std::filesystem::path& folder) {
    const std::filesystem::path header(Utf16ToUtf8(image.fname, image.fname_len));
    const std::filesystem::path voxels = ImageFileOf(image);
    // Joining an empty name would leave the bare folder as the image's path, so both names are
    // checked before either changes.
    if (header.filename().empty() || voxels.filename().empty()) return false;
    return io.ChangeFilePath(&image, (folder / header.filename()).string(), (folder / voxels.filename()).string()) == 1;
}
