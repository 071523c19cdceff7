#include "core/EarlierOutputs.h"

#include "core/NumberedSeries.h"
#include "core/fixedfolders/FolderIdentity.h"
#include "core/fixedfolders/WritePermissionRequest.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/folder_listing.h"
#include "velmoran_common/staged_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file as the system knows it, whatever path reaches it.
using FileIdentity = std::pair<dev_t, ino_t>;

// The identities of `files` (links followed), with the ".img" of each ".hdr" among them.
std::set<FileIdentity> IdentitiesOf(const std::vector<std::filesystem::path>& files) {
    std::set<FileIdentity> identities;
    const auto add = [&identities](const std::filesystem::path& file) {
        struct stat status {};
        if (::stat(file.c_str(), &status) == 0) identities.insert({status.st_dev, status.st_ino});
    };
    for (const auto& file : files) {
        add(file);
        if (file.extension() == ".hdr") add(std::filesystem::path(file).replace_extension(".img"));
    }
    return identities;
}

// The names of the files of `recorded` that lie in `folder`, however either spells the folder. A record
// states a file by its name: another name of the same file (a hard link made beside it) is none of
// the record's.
std::set<std::string> RecordedNamesIn(const std::filesystem::path& folder,
                                      const std::vector<std::filesystem::path>& recorded) {
    std::set<std::string> names;
    for (const auto& file : recorded) {
        std::error_code ec;
        if (file.parent_path() == folder || std::filesystem::equivalent(file.parent_path(), folder, ec))
            names.insert(file.filename().string());
    }
    return names;
}

// Whether `folder` is one of `folders` or lies within one, however either is reached.
bool WithinAny(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& folders) {
    std::filesystem::path below;
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::filesystem::path& outer) { return FolderWithin(folder, outer, below); });
}

// Why a regular file of the numbering is not one to remove: "it is read-only" (its mode lets no one
// write it, which even a user who could, the superuser, takes as made so on purpose), "it belongs to
// <owner>, and you may not write it"; empty when it may go.
std::string WhyItIsKept(const std::filesystem::path& file, const struct stat& status) {
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return "it is read-only";
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0) return {};
    if (status.st_uid != ::geteuid()) return "it belongs to " + OwnerName(file) + ", and you may not write it";
    return "you may not write it";
}

}  // namespace

bool OutputNumbering::Names(const std::string& fileName) const {
    if (fileName.size() <= stem.size() || fileName.compare(0, stem.size(), stem) != 0) return false;
    size_t at = stem.size();
    for (size_t number = 0; number <= between.size(); ++number) {
        size_t end = at;
        while (end < fileName.size() && std::isdigit(static_cast<unsigned char>(fileName[end])) != 0) ++end;
        const std::string digits = fileName.substr(at, end - at);
        if (digits.empty() || digits.size() > 18) return false;
        // Zeros in front only up to the width: with width 3, "007" and "1000", never "0007" or "7".
        const size_t written = static_cast<size_t>(width);
        if (written > 0 && (digits.size() < written || (digits.size() > written && digits[0] == '0'))) return false;
        if (std::stoll(digits) < lowest) return false;
        const std::string& after = number < between.size() ? between[number] : tail;
        if (fileName.compare(end, after.size(), after) != 0) return false;
        at = end + after.size();
    }
    const std::string ending = fileName.substr(at);
    return std::any_of(endings.begin(), endings.end(), [&ending](const std::string& one) {
        return ending == one || (one == ".hdr" && ending == ".img");
    });
}

std::vector<OutputNumbering> PrefixedNumberings(const std::string& prefix,
                                                const std::vector<std::filesystem::path>& volumes) {
    std::set<std::vector<std::string>> namings;  // each naming once, by its parts
    for (const NumberedSeries& series : GroupVolumesIntoSeries(volumes))
        if (series.Numbered()) namings.insert(series.namingParts);
    std::vector<OutputNumbering> numberings;
    for (const std::vector<std::string>& parts : namings) {
        numberings.emplace_back(prefix + parts.front(), std::vector<std::string>{".nii", ".hdr"}, 0, 0,
                                std::vector<std::string>(parts.begin() + 1, parts.end() - 1), parts.back());
    }
    return numberings;
}

EarlierOutputsRemoval RemoveEarlierOutputs(const std::vector<OutputNumbering>& numberings,
                                           const std::vector<std::filesystem::path>& written,
                                           const std::vector<std::filesystem::path>& read,
                                           const EarlierRunFolders& earlierRuns,
                                           const std::vector<std::filesystem::path>& recorded) {
    EarlierOutputsRemoval removal;
    if ((numberings.empty() && recorded.empty()) || written.empty()) return removal;
    std::set<FileIdentity> stays = IdentitiesOf(read);
    const std::set<FileIdentity> writtenFiles = IdentitiesOf(written);
    stays.insert(writtenFiles.begin(), writtenFiles.end());
    std::set<std::filesystem::path> folders;
    for (const auto& file : written) folders.insert(file.parent_path());
    for (const auto& folder : folders) {
        if (WithinAny(folder, earlierRuns.noEarlierRun)) continue;  // every file there is the person's
        const std::set<std::string> recordedNames = RecordedNamesIn(folder, recorded);
        for (const auto& path : ListFolderSorted(folder, ListingKind::All)) {
            const std::string name = path.filename().string();
            struct stat status {};
            if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
            if (std::none_of(numberings.begin(), numberings.end(),
                             [&name](const OutputNumbering& numbering) { return numbering.Names(name); }) &&
                recordedNames.count(name) == 0)
                continue;
            if (stays.count({status.st_dev, status.st_ino}) > 0) continue;
            if (std::string why = WhyItIsKept(path, status); !why.empty())
                removal.kept.emplace_back(path, std::move(why));
            else if (::unlink(path.c_str()) == 0)
                removal.removed.push_back(path);
            else
                removal.left.emplace_back(path, SystemErrorText(errno));
        }
    }
    return removal;
}

void EarlierOutputsNote::Add(const EarlierOutputsRemoval& removal) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_removed.insert(m_removed.end(), removal.removed.begin(), removal.removed.end());
    m_left.insert(m_left.end(), removal.left.begin(), removal.left.end());
    m_kept.insert(m_kept.end(), removal.kept.begin(), removal.kept.end());
}

std::string EarlierOutputsNote::Text() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Subjects are written by more than one thread: the lines follow the folders' names.
    std::map<std::filesystem::path, std::vector<std::string>> byFolder;
    for (const auto& file : m_removed) byFolder[file.parent_path()].push_back(file.filename().string());
    std::string text;
    const auto line = [&text](const std::string& one) { text += (text.empty() ? "" : "\n") + one; };
    for (auto& [folder, names] : byFolder) {
        std::sort(names.begin(), names.end());
        const std::string what = names.size() == 1
                                     ? " the file of this batch's numbering that this run did not write again: "
                                     : " the files of this batch's numbering that this run did not write again: ";
        line("Removed from " + folder.string() + what + NamedList(names, names.size()) + ".");  // every file, by name
    }
    // A file kept on purpose and one the system would not let go are told alike: either stays.
    const auto stays = [&](std::vector<std::pair<std::filesystem::path, std::string>> files, const std::string& verb) {
        std::sort(files.begin(), files.end());
        for (const auto& [file, why] : files)
            line(verb + file.string() + ", a file of this batch's numbering that this run did not write again: " + why +
                 ". Remove it yourself: a later batch would read it as one of this run's outputs.");
    };
    stays(m_left, "Could not remove ");
    stays(m_kept, "Left ");
    return text;
}

bool EarlierOutputsNote::AnyLeft() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return !m_left.empty() || !m_kept.empty();
}
