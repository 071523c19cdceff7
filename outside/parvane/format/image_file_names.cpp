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

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && Lower(text.substr(text.size() - tail.size())) == tail;
}

}  // namespace

std::string ImageStem(const std::string& path, std::string& extension) {
    for (const char* known : {".nii.gz", ".nii", ".hdr", ".img"}) {
        const std::string tail(known);
        if (EndsWith(path, tail) && path.size() - tail.size() > FileNameStart(path)) {
            extension = tail.substr(1);
            return path.substr(0, path.size() - tail.size());
        }
    }
    extension.clear();
    return path;
}

bool NameResult(nifti_image& image, const std::string& path, const std::string& extension, std::string& problem) {
    std::string own;
    const std::string stem = ImageStem(path, own);
    if (stem.size() <= FileNameStart(stem)) {
        problem = "the output path \"" + path + "\" has no file name";
        return false;
    }
    std::string wanted = Lower(extension);
    if (!wanted.empty() && wanted[0] == '.') wanted.erase(0, 1);
    if (wanted.empty() || (wanted == "gz" && own == "nii.gz")) wanted = own;
    if (wanted == "nii" || wanted == "nii.gz") {
        const std::u16string name = Utf8ToUtf16(stem + "." + wanted);
        SetNiftiNames(&image, name, name);
        image.nifti_type = 1;
        return true;
    }
    if (wanted == "hdr" || wanted == "img") {
        SetNiftiNames(&image, Utf8ToUtf16(stem + ".hdr"), Utf8ToUtf16(stem + ".img"));
        image.nifti_type = 2;
        return true;
    }
    problem = "the output extension \"" + (extension.empty() ? path : extension) +
              "\" is not .nii or .hdr/.img";
    return false;
}

}  // namespace parvane
