/*
 * Sorts file names into images and time points by their endings alone, without touching the disk,
 * and words the refusal for images that are no time points.
 */
#include "core/VolumeFileNames.h"

#include "velmoran_common/counted_noun.h"

#include <cctype>

namespace {

// The comparison is strict, so a name that is nothing but the ending, such as ".nii", does not
// count.
bool HasEnding(const std::string& name, const std::string& ending) {
    return name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

}  // namespace

bool IsImageFileName(const std::string& name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // One ".gz" is dropped before the test: "a.NII.GZ" passes as "a.nii", while "a.nii.gz.gz" does
    // not.
    if (HasEnding(lower, ".gz")) lower.resize(lower.size() - 3);
    return HasEnding(lower, ".nii") || HasEnding(lower, ".hdr") || HasEnding(lower, ".img");
}

bool IsTimePointFileName(const std::string& name) {
    return HasEnding(name, ".nii") || HasEnding(name, ".hdr") || HasEnding(name, ".img");
}

// The caller picks the images; they are not tested again here.
std::string NotTimePointsProblem(const std::string& batch, const std::vector<std::filesystem::path>& images) {
    if (images.empty()) return {};
    const bool one = images.size() == 1;
    const std::string them = one ? "it" : "them";
    return NamedFileList(images) + (one ? " is an image " : " are images ") + batch + " cannot read as " +
           (one ? "a time point" : "time points") +
           " (it reads uncompressed .nii and .hdr/.img files, named in lower case), and the series is not built "
           "without " + them + ": decompress or rename " + them + ", or move " + them + " out of the folder";
}

std::string ImageFileStem(const std::string& name) {
    if (!IsImageFileName(name)) return {};
    std::string last = name.substr(name.size() - 3);  // ".gz" in any case, or the image ending's last three
    for (char& c : last) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Cuts 7 characters for ".nii.gz", 4 for ".nii".
    return name.substr(0, name.size() - (last == ".gz" ? 7 : 4));
}
