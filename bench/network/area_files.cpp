/*
 * Generates an area's network files on demand by running a Python script through the shell on the
 * prepared data root's atlas, with the exit status deciding success.
 */
#include "area_files.h"

#include "prepared_data_root.h"

#include <cstdio>
#include <cstdlib>
#include <string>

bool EnsureAreaFiles(const std::filesystem::path& folder, int area, int records, AreaFile marker) {
    // The record count is not compared, so files made earlier with another `records` value are
    // reused.
    if (std::filesystem::exists(AreaFilePath(folder, area, marker))) return true;
    std::string why;
    const std::filesystem::path root = UsePreparedDataRoot(why);
    if (root.empty()) {
        std::fprintf(stderr, "no data root: %s\n", why.c_str());
        return false;
    }
    // Single quotes keep paths with spaces as one shell argument each.
    const std::string command = std::string("'") + VELMORAN_PYTHON + "' '" + VELMORAN_TEST_DATA +
                                "/network/make_area_networks.py' make '" +
                                (root / "ZQV" / "NormTemplate" / "WBA.nii").string() + "' '" + folder.string() +
                                "' --areas " + std::to_string(area) + " --records " + std::to_string(records);
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot write the area files: %s\n", command.c_str());
        return false;
    }
    return true;
}
