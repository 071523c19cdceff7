/*
 * Builds the sentence that tells a user whom to ask, and for which chmod, when paths of other
 * users block a run. The paths are first cut down to those that exist and belong to someone else;
 * owners and paths are then joined into one request with one command. An empty result means there
 * is nobody to ask.
 */
#include "core/fixedfolders/WritePermissionRequest.h"

#include <algorithm>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::string OwnerName(const std::filesystem::path& path) {
    struct stat status {};
    // lstat gives the owner of a link itself, not of what it points to.
    if (::lstat(path.c_str(), &status) != 0) return {};
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A user id without an entry can return 0 with `found` null, so both are checked. The name
    // lies in `buffer` and is copied into the returned string.
    if (::getpwuid_r(status.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return "user " + std::to_string(status.st_uid);
}

namespace {

// "alice", "alice and bob", "alice, bob and carol": each owner of `paths` once, in their order.
std::string OwnersOf(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> owners;
    for (const std::filesystem::path& path : paths) {
        const std::string owner = OwnerName(path);
        // Searching the list, not sorting it, keeps the owners in the order of their paths.
        if (std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
    }
    std::string whom;
    for (size_t i = 0; i < owners.size(); ++i) {
        if (i > 0) whom += i + 1 == owners.size() ? " and " : ", ";
        whom += owners[i];
    }
    return whom;
}

// Whether the folder `path` lies in lets every user write, not its group alone.
bool InAFolderEveryoneWrites(const std::filesystem::path& path) {
    struct stat folder {};
    // The parent decides, not the path itself. If it cannot be read, the answer is false and the
    // request stays at g+w.
    return ::stat(path.parent_path().c_str(), &folder) == 0 && (folder.st_mode & S_IWOTH) != 0;
}

}  // namespace

std::string AskToLetYouWrite(const std::vector<std::filesystem::path>& paths, bool everyone) {
    std::string chmod = everyone ? "chmod a+w" : "chmod g+w";
    for (const std::filesystem::path& path : paths) {
        chmod += ' ';
        chmod += path.string();
    }
    const std::string what = paths.size() == 1 ? "it" : paths.size() == 2 ? "both" : "them";
    return "ask " + OwnersOf(paths) + " to let you write " + what + " (" + chmod + ")";
}

std::string WritePermissionRequest(const std::filesystem::path& blocking) {
    return WritePermissionRequest(std::vector<std::filesystem::path>{blocking});
}

std::string WritePermissionRequest(const std::vector<std::filesystem::path>& blocking) {
    // This user's own (a data root's sticky bit, a system's rule): no one to ask for it.
    std::vector<std::filesystem::path> others;
    for (const std::filesystem::path& path : blocking) {
        struct stat status {};
        // The effective user is compared, as that is whose rights count when files are written.
        if (::lstat(path.c_str(), &status) == 0 && status.st_uid != ::geteuid()) others.push_back(path);
    }
    if (others.empty()) return {};
    // One command covers all the paths, so a single parent open to everyone turns it into a+w for
    // the rest too.
    const bool everyone = std::any_of(others.begin(), others.end(), InAFolderEveryoneWrites);
    std::string named;
    for (size_t i = 0; i < others.size(); ++i) {
        if (i > 0) named += i + 1 == others.size() ? " and " : ", ";
        named += others[i].string();
    }
    // For /a and /b of alice: "/a and /b belong to alice, so ask alice to let you write both
    // (chmod g+w /a /b)".
    return named + (others.size() == 1 ? " belongs to " : " belong to ") + OwnersOf(others) + ", so " +
           AskToLetYouWrite(others, everyone);
}
