/*
 * Tells whether one folder is, or lies within, another, and gives the spellings this rests on. The
 * walk climbs from the inner path one parent at a time, comparing by device and inode when stat
 * finds the outer folder, else by text. It runs on the link-resolved path first, then on the path
 * as given.
 */
#include "core/fixedfolders/FolderIdentity.h"

#include <system_error>

#include <sys/stat.h>

namespace {

// Whether `spelled` is `outer` or lies within it, walking up from it: by device and inode where
// `outer` is there (`outerStatus`), else by either spelling of `outer`.
bool WithinOnTheWay(const std::filesystem::path& spelled, const std::filesystem::path (&outer)[2],
                    const struct stat* outerStatus, std::filesystem::path& below) {
    std::filesystem::path part;
    for (std::filesystem::path at = spelled;; at = at.parent_path()) {
        struct stat status {};
        const bool same = outerStatus ? ::stat(at.c_str(), &status) == 0 && status.st_dev == outerStatus->st_dev &&
                                            status.st_ino == outerStatus->st_ino
                                      : at == outer[0] || at == outer[1];
        if (same) {
            // With "/d/Results/Sub01/x" and outer "/d/Results", `part` grows from empty to "x" to
            // "Sub01/x" before the match. Without a match `below` stays untouched.
            below = part;
            return true;
        }
        // The parent of a root is the root itself, so the loop would never end without this.
        if (!at.has_relative_path()) return false;
        part = part.empty() ? at.filename() : at.filename() / part;
    }
}

}  // namespace

std::filesystem::path AbsoluteFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path spelled = std::filesystem::absolute(folder, ec).lexically_normal();
    if (ec) spelled = folder.lexically_normal();
    // "/d/Results/" has an empty file name, which would spoil the text comparison; a bare root
    // stays.
    if (!spelled.has_filename() && spelled.has_parent_path() && spelled != spelled.root_path())
        spelled = spelled.parent_path();
    return spelled;
}

std::filesystem::path RealFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(AbsoluteFolder(folder), ec);
    return ec ? AbsoluteFolder(folder) : AbsoluteFolder(real);
}

bool FolderWithin(const std::filesystem::path& inner, const std::filesystem::path& outer, std::filesystem::path& below) {
    const std::filesystem::path outerSpellings[2] = {AbsoluteFolder(outer), RealFolder(outer)};
    struct stat outerStatus {};
    const bool outerThere = ::stat(outerSpellings[0].c_str(), &outerStatus) == 0;
    for (const std::filesystem::path& spelled : {RealFolder(inner), AbsoluteFolder(inner)})
        if (WithinOnTheWay(spelled, outerSpellings, outerThere ? &outerStatus : nullptr, below)) return true;
    return false;
}
