/*
 * Builds a folder's file table in order of the number held in each name. The listing arrives
 * sorted by name, excluded names are dropped, and each remaining file gets its number before the
 * final sort.
 */
#include "batch/NumberedFileList.h"

#include "velmoran_common/folder_listing.h"

#include <algorithm>

int32_t NumberedFileNumber(const std::string& name) {
    if (name.size() < 8) return 0;
    // The position counts from the end, so a three-letter extension shifts it: "CCoef017.xls"
    // yields "f01" and therefore 0.
    return ReadLeadingNumber(name.substr(name.size() - 8, 3));
}

FileTable ListNumberedFiles(const std::filesystem::path& folder, const std::vector<std::string>& excluded) {
    FileTable table;
    for (const std::filesystem::path& file : ListFolderSorted(folder, ListingKind::Files)) {
        const std::string name = file.filename().string();
        if (std::find(excluded.begin(), excluded.end(), name) != excluded.end()) continue;
        FILEINFOPAR entry;
        entry.slotPath[file_slot::kListed] = file;
        entry.nNumber = NumberedFileNumber(name);
        table.entries.push_back(std::move(entry));
    }
    // A stable sort: files of one number keep the listing's name order on every file system.
    std::stable_sort(table.entries.begin(), table.entries.end(),
                     [](const FILEINFOPAR& a, const FILEINFOPAR& b) { return a.nNumber < b.nNumber; });
    table.count = static_cast<int>(table.entries.size());
    return table;
}
