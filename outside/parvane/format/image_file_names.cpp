/*
 * Works out which file or pair of files an image path stands for and puts those names on a record.
 * ImageStem separates a known image extension from the path, ImageFileNamesFor combines the stem
 * with the requested extension or the path's own, and NameResult stores the outcome. Extensions
 * are compared without regard to case.
 */
#include "parvane/image_file_names.h"

#include "velmoran_common/file_names.h"

#include <algorithm>
#include <cctype>

namespace parvane {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Only `text` is lowered, so `tail` must be given in lower case.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && Lower(text.substr(text.size() - tail.size())) == tail;
}

bool IsGzip(const std::string& extension) { return EndsWith(extension, ".gz"); }

}  // namespace

std::string ImageStem(const std::string& path, std::string& extension) {
    // Longest first, so "x.nii.gz" loses ".nii.gz" and not ".gz" alone.
    for (const char* known : {".nii.gz", ".hdr.gz", ".img.gz", ".nii", ".hdr", ".img"}) {
        const std::string tail(known);
        // The name must keep at least one character, so "dir/.nii" counts as a name without an
        // extension.
        if (EndsWith(path, tail) && path.size() - tail.size() > FileNameStart(path)) {
            extension = tail.substr(1);
            return path.substr(0, path.size() - tail.size());
        }
    }
    // An unknown ending stays in the stem: "x.dat" with the extension "nii" later becomes
    // "x.dat.nii".
    extension.clear();
    return path;
}

std::optional<ImageFileNames> ImageFileNamesFor(const std::string& path, const std::string& extension,
                                                std::string& problem) {
    std::string own;
    const std::string stem = ImageStem(path, own);
    if (stem.size() <= FileNameStart(stem)) {
        problem = "the output path \"" + path + "\" has no file name";
        return std::nullopt;
    }
    std::string wanted = Lower(extension);
    if (!wanted.empty() && wanted[0] == '.') wanted.erase(0, 1);
    // A bare "gz" only confirms a path that is already compressed: "a.hdr.gz" keeps its own
    // extension, while "a.nii" with "gz" is refused below.
    const bool ownExtension = wanted.empty() || (wanted == "gz" && IsGzip("." + own));
    if (ownExtension) wanted = own;
    if (ownExtension && (own == "nii" || own == "nii.gz")) {
        // The path's own one-file name is used as it stands, in the case it was written in.
        return ImageFileNames{path, path, 1};
    }
    // Reached for a one-file name only when an extension was asked for, so "Scan.NII" with "nii"
    // becomes "Scan.nii".
    if (wanted == "nii" || wanted == "nii.gz") {
        const std::string name = stem + "." + wanted;
        return ImageFileNames{name, name, 1};
    }
    if (wanted == "hdr" || wanted == "img" || wanted == "hdr.gz" || wanted == "img.gz") {
        // The path's own ".gz" keeps the case it was typed in.
        const std::string gz = IsGzip("." + wanted) ? (ownExtension ? path.substr(path.size() - 3) : ".gz") : "";
        // Either half names the whole pair: "a.img" gives "a.hdr" and "a.img". Type 2 makes the
        // writer treat them as separate files.
        return ImageFileNames{stem + ".hdr" + gz, stem + ".img" + gz, 2};
    }
    problem = "the output extension \"" + (extension.empty() ? path : extension) +
              "\" is not .nii or .hdr/.img (or .nii.gz, .hdr.gz, .img.gz)";
    return std::nullopt;
}

std::optional<ImageFileNames> ImageFileNamesFor(const std::string& path) {
    std::string problem;
    return ImageFileNamesFor(path, std::string(), problem);
}

bool NameResult(nifti_image& image, const std::string& path, const std::string& extension, std::string& problem) {
    const std::optional<ImageFileNames> names = ImageFileNamesFor(path, extension, problem);
    // On failure the record keeps its names and type, and `problem` holds the reason.
    if (!names) return false;
    SetNiftiNames(&image, Utf8ToUtf16(names->header), Utf8ToUtf16(names->voxels));
    image.nifti_type = names->niftiType;
    return true;
}

}  // namespace parvane
