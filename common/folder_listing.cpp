/*
 * Lists folders in a fixed order and explains why an entry cannot be read. The public listing
 * functions share ListFolder, which filters by name and kind and then sorts with
 * NameLessCaseInsensitive; ListFolderAsRead sorts that result again by NameBeforeAsRead.
 * UnreadableReason stands apart and probes a single path by actually opening it.
 */
#include "velmoran_common/folder_listing.h"

#include "velmoran_common/name_order.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

bool NameLessCaseInsensitive(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Folded to upper case, as NTFS collates names (its up-case table): so "_" (0x5F) sorts
        // after the letters, as it does in a Windows listing, not before them.
        int ca = std::toupper(static_cast<unsigned char>(a[i]));
        int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb;
    }
    // When one name is a prefix of the other, the shorter comes first: "sub" before "Sub01".
    if (a.size() != b.size()) return a.size() < b.size();
    // Names differing only in case fall back to byte order, "ABC" before "abc". Only identical
    // names compare equal, so the sorted order does not depend on the order the directory was read
    // in.
    return a < b;
}

bool IsHiddenName(const std::string& name) { return !name.empty() && name.front() == '.'; }

bool IsSystemFolderName(const std::string& name) {
    static const char* const kSystemFolders[] = {"@eaDir", "#recycle", "lost+found", "$RECYCLE.BIN",
                                                 "System Volume Information"};
    return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders), [&name](const char* system) {
        // The four-iterator form of std::equal also compares lengths, so "lost+found2" does not
        // match.
        return std::equal(name.begin(), name.end(), system, system + std::strlen(system), [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
        });
    });
}

namespace {

std::vector<std::filesystem::path> ListFolder(const std::filesystem::path& folder, ListingKind kind, bool withHidden) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return out;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        // The system names are tested without looking at the type, so a plain file called
        // "lost+found" is left out as well.
        if (!withHidden && (IsHiddenName(name) || IsSystemFolderName(name))) continue;
        // A separate error code per entry keeps one unreadable type from affecting the entries
        // after it.
        std::error_code typeError;
        const bool isDir = entry.is_directory(typeError);
        const bool unknown = static_cast<bool>(typeError);  // listed under both kinds, see the header
        if (!unknown && kind == ListingKind::Files && isDir) continue;
        if (!unknown && kind == ListingKind::Folders && !isDir) continue;
        out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return NameLessCaseInsensitive(a.filename().string(), b.filename().string());
    });
    return out;
}

}  // namespace

std::vector<std::filesystem::path> ListFolderSorted(const std::filesystem::path& folder, ListingKind kind) {
    return ListFolder(folder, kind, false);
}

std::vector<std::filesystem::path> ListFolderWithHidden(const std::filesystem::path& folder, ListingKind kind) {
    return ListFolder(folder, kind, true);
}

std::vector<std::filesystem::path> ListFolderAsRead(const std::filesystem::path& folder, ListingKind kind) {
    std::vector<std::filesystem::path> out = ListFolderSorted(folder, kind);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return NameBeforeAsRead(a.filename().string(), b.filename().string());
    });
    return out;
}

std::string UnreadableReason(const std::filesystem::path& entry) {
    std::error_code ec;
    // status follows links, so a dangling link fails here although the link itself exists; the
    // branch below then adds its target to the reason.
    const std::filesystem::file_status status = std::filesystem::status(entry, ec);
    if (ec) {
        std::string why = std::strerror(ec.value());
        std::error_code linkError;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(entry, linkError))) {
            const std::filesystem::path target = std::filesystem::read_symlink(entry, linkError);
            if (!linkError) why += " (a link to " + target.string() + ")";
        }
        return why;
    }
    if (std::filesystem::is_directory(status)) {
        // Opening the folder tests the permission to list it, which a successful status does not
        // prove.
        DIR* folder = ::opendir(entry.c_str());
        if (folder == nullptr) return std::strerror(errno);
        ::closedir(folder);
        return {};
    }
    // O_NONBLOCK keeps the open from waiting for a writer when the entry is a FIFO.
    const int file = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return std::strerror(errno);
    ::close(file);
    return {};
}
