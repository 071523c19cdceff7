#include "core/fixedfolders/WritePermissionRequest.h"

#include <algorithm>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::string OwnerName(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return {};
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(status.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return "user " + std::to_string(status.st_uid);
}

std::string AskToLetYouWrite(const std::vector<std::filesystem::path>& paths, bool everyone) {
    std::vector<std::string> owners;
    std::string chmod = everyone ? "chmod a+w" : "chmod g+w";
    for (const std::filesystem::path& path : paths) {
        const std::string owner = OwnerName(path);
        if (std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
        chmod += ' ';
        chmod += path.string();
    }
    std::string whom;
    for (size_t i = 0; i < owners.size(); ++i) {
        if (i > 0) whom += i + 1 == owners.size() ? " and " : ", ";
        whom += owners[i];
    }
    const std::string what = paths.size() == 1 ? "it" : paths.size() == 2 ? "both" : "them";
    return "ask " + whom + " to let you write " + what + " (" + chmod + ")";
}

std::string WritePermissionRequest(const std::filesystem::path& blocking) {
    // This user's own (a data root's sticky bit, a system's rule): no one to ask for it.
    struct stat status {};
    if (::lstat(blocking.c_str(), &status) != 0 || status.st_uid == ::geteuid()) return {};
    const std::string owner = OwnerName(blocking);
    struct stat folder {};
    const bool everyone = ::stat(blocking.parent_path().c_str(), &folder) == 0 && (folder.st_mode & S_IWOTH) != 0;
    return blocking.string() + " belongs to " + owner + ", so " + AskToLetYouWrite({blocking}, everyone);
}
