/*
 * Finds the data root from the environment on each call and maps Windows-style paths beneath it;
 * the two message helpers report a root that does not exist.
 */
#include "velmoran_common/data_root.h"

#include <cstdlib>

std::filesystem::path DataRoot() {
    const char* configured = std::getenv("VELMORAN_DATA_ROOT");
    if (configured != nullptr && configured[0] != '\0') return std::filesystem::path(configured);
    // A variable set to an empty string counts as unset; without HOME the root falls under the
    // current directory.
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / "VelmoranData";
}

std::filesystem::path DataRootPath(const std::string& windowsPath) {
    std::string rest = windowsPath;
    if (rest.size() >= 2 && rest[1] == ':') rest = rest.substr(2);
    std::filesystem::path out = DataRoot();
    std::string part;
    auto flush = [&]() {
        // Parent steps are dropped, not resolved: "D:\a\..\b" gives <root>/a/b. Empty parts from
        // doubled or leading separators vanish too.
        if (!part.empty() && part != "." && part != "..") out /= part;
        part.clear();
    };
    for (char c : rest) {
        if (c == '\\' || c == '/') flush();
        else part.push_back(c);
    }
    flush();
    return out;
}

std::string MissingDataRootNote() {
    std::error_code ec;
    const std::filesystem::path root = DataRoot();
    // An error while checking also yields the note, since exists then returns false.
    if (std::filesystem::exists(root, ec)) return {};
    return "The data root " + root.string() + " does not exist (VELMORAN_DATA_ROOT, else ~/VelmoranData).";
}

std::string MissingDataRootRefusal() {
    const std::string note = MissingDataRootNote();
    if (note.empty()) return {};
    return note + " Nothing was written: make it with prepare-data-root, or set VELMORAN_DATA_ROOT to a data root "
                  "that exists.";
}
