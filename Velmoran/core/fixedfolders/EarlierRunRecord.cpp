/*
 * Keeps a process-wide count of live holds for each folder whose record named no earlier run.
 * Constructor, destructor and query share one mutex and resolve links first, so every spelling of
 * a folder meets the same entry.
 */
#include "core/fixedfolders/EarlierRunRecord.h"

#include "core/fixedfolders/FolderIdentity.h"

#include <map>
#include <mutex>

namespace {

std::mutex& Guard() {
    static std::mutex guard;
    return guard;
}

// Each such folder with its links resolved, with the number of holds that noted it.
std::map<std::filesystem::path, int>& Folders() {
    static std::map<std::filesystem::path, int> folders;
    return folders;
}

}  // namespace

NoEarlierRunRecorded::NoEarlierRunRecorded(const std::filesystem::path& fixedFolder)
    : m_folder(RealFolder(fixedFolder)) {
    const std::lock_guard<std::mutex> lock(Guard());
    ++Folders()[m_folder];
}

NoEarlierRunRecorded::~NoEarlierRunRecorded() {
    const std::lock_guard<std::mutex> lock(Guard());
    const auto found = Folders().find(m_folder);
    // The entry must go with its last hold, because the query tests only whether it is there, not
    // its count.
    if (found != Folders().end() && --found->second <= 0) Folders().erase(found);
}

bool RecordNamedNoEarlierRun(const std::filesystem::path& fixedFolder) {
    const std::filesystem::path folder = RealFolder(fixedFolder);
    const std::lock_guard<std::mutex> lock(Guard());
    return Folders().count(folder) > 0;
}
