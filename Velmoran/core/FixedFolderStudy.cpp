#include "core/FixedFolderStudy.h"

#include "core/FolderIdentity.h"
#include "core/OneLineText.h"
#include "velmoran_common/data_root.h"

#include <algorithm>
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
    if (from.empty() || from == "/") return study;
    std::string out;
    size_t copied = 0;
    for (const size_t start : FolderStarts(study)) {
        if (study.compare(start, from.size(), from) != 0) continue;
        const size_t after = start + from.size();
        if (after != study.size() && study[after] != '/' && study.compare(after, kFrom.size(), kFrom) != 0) continue;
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

std::string RecordedStudy(const std::string& lockFileText) {
    std::string line = lockFileText.substr(0, lockFileText.find('\n'));
    // A hand-edited record may end its line with a carriage return; a written one never holds one raw.
    while (!line.empty() && (line.back() == '\0' || line.back() == '\r')) line.pop_back();
    return FromOneLine(line);
}

std::string StudyBeingWritten(const std::string& lockFileText) {
    const size_t lineEnd = lockFileText.find('\n');
    if (lineEnd != std::string::npos) {
        const std::string second = RecordedStudy(lockFileText.substr(lineEnd + 1));
        if (!second.empty()) return second;
    }
    return RecordedStudy(lockFileText);
}

std::string StudyRecordText(const std::string& recorded, const std::string& beingWritten) {
    std::string text = OnOneLine(recorded) + "\n";
    if (!beingWritten.empty() && beingWritten != recorded) text += OnOneLine(beingWritten) + "\n";
    return text;
}

std::string ShownStudy(const std::string& study) {
    return ReplaceFolderStart(study, kDataRootMark, AbsoluteFolder(DataRoot()).string());
}

std::string StudyFolderName(const std::string& study) {
    std::filesystem::path folder = std::filesystem::path(study).lexically_normal();
    if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();
    const std::string name = folder.filename().string();
    return name.substr(std::min(name.find_first_not_of('.'), name.size()));
}
