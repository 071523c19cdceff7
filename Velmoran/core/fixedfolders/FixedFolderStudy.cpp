/*
 * Turns a chosen folder into the text that identifies its study, and turns such text back into a
 * path or name a person can use. StudyOfRun builds the text from StudyOfFolder, which asks
 * FixedFolderOf first, and appends the study already written there, so chains grow to the right.
 * ShownStudy and StudyFolder go the other way, through ReplaceFolderStart. The data root is asked
 * for on each call and nothing is kept between calls.
 */
#include "core/fixedfolders/FixedFolderStudy.h"

#include "core/fixedfolders/FolderIdentity.h"
#include "velmoran_common/data_root.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace {

const std::string kDataRootMark = "<data root>";
const std::string kFrom = " from ";

// Every place a folder of a study's spelling starts: its beginning and after each " from ".
std::vector<size_t> FolderStarts(const std::string& study) {
    std::vector<size_t> starts{0};
    for (size_t at = study.find(kFrom); at != std::string::npos; at = study.find(kFrom, at + kFrom.size()))
        starts.push_back(at + kFrom.size());
    return starts;
}

// `study` with each folder that begins with `from` (followed by a separator, " from " or the end)
// beginning with `to` instead.
std::string ReplaceFolderStart(const std::string& study, const std::string& from, const std::string& to) {
    // An empty `from` would match at every start and insert `to` where nothing was replaced.
    if (from.empty() || from == "/") return study;
    std::string out;
    size_t copied = 0;
    for (const size_t start : FolderStarts(study)) {
        if (study.compare(start, from.size(), from) != 0) continue;
        const size_t after = start + from.size();
        // The match must end at a folder boundary: "<data root>2/A" stays as it is.
        if (after != study.size() && study[after] != '/' && study.compare(after, kFrom.size(), kFrom) != 0) continue;
        // With `to` "/d", "<data root>/X from <data root>/A" gives "/d", then "/X from /d", and
        // the return adds "/A".
        out += study.substr(copied, start - copied) + to;
        copied = after;
    }
    return out + study.substr(copied);
}

}  // namespace

std::filesystem::path FixedFolderOf(const std::filesystem::path& folder) {
    const std::filesystem::path root = AbsoluteFolder(DataRoot());
    std::filesystem::path below;
    for (const char* fixed : {"DetrendCoved", "DetrendCoved4D", "3DTO4D", "FunNetwork", "ConstructionZQV", "NewData"})
        if (FolderWithin(folder, root / fixed, below)) return root / fixed;
    // Each folder directly inside FunTransf4 is a fixed folder of its own: FunTransf4/A/b gives
    // FunTransf4/A, and FunTransf4 itself gives none.
    if (FolderWithin(folder, root / "FunTransf4", below) && !below.empty()) return root / "FunTransf4" / *below.begin();
    return {};
}

std::string StudyOfFolder(const std::filesystem::path& chosenFolder) {
    const std::filesystem::path root = AbsoluteFolder(DataRoot());
    const std::filesystem::path fixed = FixedFolderOf(chosenFolder);
    std::filesystem::path below;
    // A fixed folder is the data root's however it is reached (one linked to another disk too).
    if (!fixed.empty() && FolderWithin(chosenFolder, fixed, below))
        below = below.empty() ? fixed.lexically_relative(root) : fixed.lexically_relative(root) / below;
    else if (!FolderWithin(chosenFolder, root, below))
        return RealFolder(chosenFolder).string();
    return below.empty() ? kDataRootMark : kDataRootMark + "/" + below.string();
}

std::string StudyOfRun(const std::filesystem::path& chosenFolder, const std::string& studyWrittenThere) {
    const std::string folder = StudyOfFolder(chosenFolder);
    return studyWrittenThere.empty() ? folder : folder + kFrom + studyWrittenThere;
}

std::string ShownStudy(const std::string& study) {
    return ReplaceFolderStart(study, kDataRootMark, AbsoluteFolder(DataRoot()).string());
}

std::filesystem::path StudyFolder(const std::string& study) {
    const std::string shown = ShownStudy(study);
    // The whole spelling first, then up to each " from " from the last to the first.
    std::vector<size_t> ends{shown.size()};
    // Without `at > 0`, a match at 0 would make `at - 1` wrap round and restart the search from
    // the end, for ever.
    for (size_t at = shown.rfind(kFrom); at != std::string::npos && at > 0; at = shown.rfind(kFrom, at - 1))
        ends.push_back(at);
    for (const size_t end : ends) {
        std::error_code ec;
        const std::filesystem::path folder = shown.substr(0, end);
        if (std::filesystem::is_directory(folder, ec)) return folder;
    }
    // No reading is there on disk, so the shortest one, up to the first " from ", is given.
    return shown.substr(0, ends.back());
}

// For a chain this is the last folder's name: "<data root>/X from <data root>/A" gives "A".
std::string StudyFolderName(const std::string& study) {
    std::filesystem::path folder = std::filesystem::path(study).lexically_normal();
    if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();
    const std::string name = folder.filename().string();
    // A name of dots alone finds no other character, and the min then makes the result empty
    // instead of letting substr throw.
    return name.substr(std::min(name.find_first_not_of('.'), name.size()));
}
