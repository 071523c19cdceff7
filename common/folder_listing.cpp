#include "velmoran_common/folder_listing.h"

#include <algorithm>
#include <cctype>

bool NameLessCaseInsensitive(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Folded to upper case, as NTFS collates names (its up-case table): so "_" (0x5F) sorts
        // after the letters, as it does in a Windows listing, not before them.
        int ca = std::toupper(static_cast<unsigned char>(a[i]));
        int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::vector<std::filesystem::path> ListFolderSorted(const std::filesystem::path& folder, ListingKind kind) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return out;
    for (const auto& entry : it) {
        std::error_code typeError;
        bool isDir = entry.is_directory(typeError);
        if (typeError) continue;
        if (kind == ListingKind::Files && isDir) continue;
        if (kind == ListingKind::Folders && !isDir) continue;
        out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return NameLessCaseInsensitive(a.filename().string(), b.filename().string());
    });
    return out;
}
