/*
 * Turns three-part template files into one file per family, driven by the fixed table kFamilies.
 * JoinRenderTemplates builds the names for each row, has the NIfTI object join the parts, and lets
 * JoinedFileIsSound decide whether they may be deleted. Families do not depend on each other: an
 * incomplete or failed one is passed over and the next is tried.
 */
#include "document/RenderTemplateJoin.h"

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/folder_listing.h"

#include <array>
#include <system_error>

namespace fs = std::filesystem;

namespace {

struct TemplateFamily {
    const char* stem;   // parts are stem + "1" .. "3" + extension, the joined file stem + joinedSuffix
    const char* joinedSuffix;
    const char* extension;
    bool niftiImage;
};

constexpr std::array<TemplateFamily, 4> kFamilies = {{
    {"AALMNI2multi181217181Mas", "k", ".nii", true},
    {"BAMNI2mut181217181Mas", "k", ".nii", true},
    {"ch2bet2multi181217181Mas", "k", ".nii", true},
    {"GWCMask", "", ".dat", false},
}};

// The error_code form makes a missing or unreachable path plain false instead of an exception.
bool IsPlainFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// A size that cannot be read counts as 0, just like an empty file.
uintmax_t SizeOf(const fs::path& path) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// The joined file must exist and hold what the parts held: an image that reads back with its voxels,
// or raw bytes as many as the three parts together.
bool JoinedFileIsSound(KVQ_NIFTI_IO& niftiIO, const TemplateFamily& family, const fs::path& joined,
                       const std::array<fs::path, 3>& parts) {
    if (!IsPlainFile(joined)) return false;
    if (family.niftiImage) {
        nifti_image* image = niftiIO.nifti_image_read(joined.string(), 1);
        const bool sound = image != nullptr && image->data != nullptr;
        niftiIO.ReleaseImage(image);
        return sound;
    }
    return SizeOf(joined) == SizeOf(parts[0]) + SizeOf(parts[1]) + SizeOf(parts[2]);
}

}  // namespace

int CountFolderFiles(const fs::path& folder) {
    return static_cast<int>(ListFolderSorted(folder, ListingKind::Files).size());
}

int JoinRenderTemplates(KVQ_NIFTI_IO& niftiIO, const fs::path& folder) {
    int joinedCount = 0;
    for (const TemplateFamily& family : kFamilies) {
        const std::string stem = family.stem;
        std::array<fs::path, 3> parts;
        for (int n = 0; n < 3; ++n) parts[n] = folder / (stem + std::to_string(n + 1) + family.extension);
        // A family already joined, its parts deleted, is skipped here on later runs.
        if (!IsPlainFile(parts[0]) || !IsPlainFile(parts[1]) || !IsPlainFile(parts[2])) continue;
        // The join calls receive only the part paths, so this name must match the one they write:
        // "BAMNI2mut181217181Mas1.nii" to "Mas3.nii" give "BAMNI2mut181217181Mask.nii".
        const fs::path joined = folder / (stem + family.joinedSuffix + family.extension);
        const int result = family.niftiImage
                               ? niftiIO.IntegerateNImFiles(parts[0].string(), parts[1].string(), parts[2].string())
                               : niftiIO.IntegerateFiles(parts[0].string(), parts[1].string(), parts[2].string());
        if (result != 1 || !JoinedFileIsSound(niftiIO, family, joined, parts)) continue;  // parts kept
        for (const fs::path& part : parts) {
            std::error_code error;
            // A part that cannot be deleted stays behind, and the family still counts as joined.
            fs::remove(part, error);
        }
        ++joinedCount;
    }
    return joinedCount;
}
