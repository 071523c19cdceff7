#include "core/FixedFolderStudy.h"

#include "velmoran_common/data_root.h"
#include "velmoran_common/folder_listing.h"
#include "velmoran_common/staged_file.h"

#include <algorithm>
#include <set>
#include <system_error>

#include <sys/stat.h>

namespace {

// A folder's path in one spelling: absolute, without "." and ".." and without a final separator.
std::filesystem::path Spelled(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path spelled = std::filesystem::absolute(folder, ec).lexically_normal();
    if (ec) spelled = folder.lexically_normal();
    if (!spelled.has_filename() && spelled.has_parent_path()) spelled = spelled.parent_path();
    return spelled;
}

bool OnOneFileSystem(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}

// <data root>/TakenOut/<fixed folder below the data root>/<earlier study's name>, numbered when
// that is taken. A fixed folder outside the data root, or a link to another file system (where no
// folder can be moved into the data root without copying it), keeps its TakenOut beside the
// folder it finally is.
std::filesystem::path TakenOutFolder(const std::filesystem::path& fixedFolder, const std::filesystem::path& earlierStudy) {
    const std::filesystem::path root = Spelled(DataRoot());
    std::filesystem::path below = fixedFolder.lexically_relative(root);
    std::filesystem::path base;
    std::error_code ec;
    if (below.empty() || *below.begin() == ".." || !OnOneFileSystem(fixedFolder, root)) {
        std::filesystem::path real = std::filesystem::canonical(fixedFolder, ec);
        if (ec) real = fixedFolder;
        base = real.parent_path() / "TakenOut" / real.filename();
    } else {
        base = root / "TakenOut" / below;
    }
    const std::string name = earlierStudy.empty() ? std::string("earlier run") : Spelled(earlierStudy).filename().string();
    std::filesystem::path folder = base / name;
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(folder, ec)); ++n)
        folder = base / (name + " (" + std::to_string(n) + ")");
    return folder;
}

}  // namespace

std::filesystem::path StudyOfRun(const std::filesystem::path& chosenFolder, const std::string& studyWrittenThere) {
    if (studyWrittenThere.empty()) return chosenFolder;
    return Spelled(chosenFolder).string() + " from " + studyWrittenThere;
}

bool TakeOutOtherStudies(const FixedFolderWrite& write, TakenOutSubjects& taken, std::string& error) {
    taken = {};
    const std::filesystem::path folder = Spelled(write.fixedFolder);
    // A batch that reads the fixed folder itself (or a folder within it) as its study works on it in place.
    const std::filesystem::path within = Spelled(write.chosenFolder).lexically_relative(folder);
    taken.inPlace = !within.empty() && *within.begin() != "..";
    if (taken.inPlace) return true;
    taken.otherStudy = !write.subjectFoldersMadeByThePerson && !write.earlierStudy.empty() &&
                       Spelled(write.earlierStudy) != Spelled(write.study);
    const std::set<std::string> ours(write.subjectNames.begin(), write.subjectNames.end());
    std::vector<std::filesystem::path> out;
    for (const std::filesystem::path& subject : ListFolderSorted(folder, ListingKind::Folders))
        if (taken.otherStudy || ours.count(subject.filename().string()) == 0) out.push_back(subject);
    if (out.empty()) return true;
    taken.into = TakenOutFolder(folder, write.earlierStudy);
    std::error_code ec;
    std::filesystem::create_directories(taken.into, ec);
    if (ec) {
        error = "could not make " + taken.into.string() + ": " + SystemErrorText(ec.value());
        return false;
    }
    for (const std::filesystem::path& subject : out) {
        std::filesystem::rename(subject, taken.into / subject.filename(), ec);
        if (ec) {
            error = "could not move " + subject.string() + " into " + taken.into.string() + ": " +
                    SystemErrorText(ec.value());
            return false;
        }
        taken.subjects.push_back(subject.filename().string());
    }
    return true;
}

std::string TakenOutNote(const FixedFolderWrite& write, const TakenOutSubjects& taken) {
    if (taken.subjects.empty()) return {};
    const bool one = taken.subjects.size() == 1;
    std::string whose;
    if (!taken.otherStudy) whose = ", which this study does not have,";
    else whose = " of the study " + Spelled(write.earlierStudy).string() + " written there before";
    std::string names;
    for (const std::string& name : taken.subjects) names += (names.empty() ? "" : ", ") + name;
    return names + whose + (one ? " was" : " were") + " moved out of " + Spelled(write.fixedFolder).string() +
           " into " + taken.into.string() + ".";
}
