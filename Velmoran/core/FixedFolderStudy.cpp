#include "core/FixedFolderStudy.h"

#include "core/FolderIdentity.h"
#include "core/OneLineText.h"
#include "velmoran_common/data_root.h"

#include <algorithm>
#include <charconv>
#include <string_view>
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

namespace {

// The line of an unfinished run. A line that begins so is read as the unfinished run's, never as a
// study.
const std::string kUnfinishedMark = "unfinished: ";

bool IsUnfinishedLine(const std::string& text, size_t start) {
    return text.compare(start, kUnfinishedMark.size(), kUnfinishedMark) == 0;
}

}  // namespace

std::string StudyBeingWritten(const std::string& lockFileText) {
    const size_t lineEnd = lockFileText.find('\n');
    if (lineEnd != std::string::npos && !IsUnfinishedLine(lockFileText, lineEnd + 1)) {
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

std::optional<UnfinishedRun> UnfinishedRunOf(const std::string& lockFileText) {
    // The first line is the recorded study, whatever it holds.
    for (size_t start = lockFileText.find('\n'); start != std::string::npos; start = lockFileText.find('\n', start)) {
        ++start;
        if (!IsUnfinishedLine(lockFileText, start)) continue;
        std::string line = lockFileText.substr(start + kUnfinishedMark.size());
        line = line.substr(0, line.find('\n'));
        UnfinishedRun run;
        // "<written> of <subjects>\t<what>\t<study>"; a line cut short still marks the run unfinished.
        const size_t firstTab = line.find('\t');
        const std::string counts = line.substr(0, firstTab);
        const char* const end = counts.data() + counts.size();
        const auto [afterWritten, writtenError] = std::from_chars(counts.data(), end, run.written);
        const std::string_view rest(afterWritten, static_cast<size_t>(end - afterWritten));
        if (writtenError != std::errc() || rest.substr(0, 4) != " of " ||
            std::from_chars(rest.data() + 4, end, run.subjects).ec != std::errc())
            run.written = run.subjects = 0;
        if (firstTab != std::string::npos) {
            const size_t secondTab = line.find('\t', firstTab + 1);
            run.what = FromOneLine(line.substr(firstTab + 1, secondTab - firstTab - 1));
            if (secondTab != std::string::npos) run.study = FromOneLine(line.substr(secondTab + 1));
        }
        return run;
    }
    return std::nullopt;
}

std::string WithUnfinishedRun(const std::string& record, const std::optional<UnfinishedRun>& run) {
    std::string text;
    for (size_t start = 0; start < record.size();) {
        const size_t end = record.find('\n', start);
        const size_t next = end == std::string::npos ? record.size() : end + 1;
        if (start == 0 || !IsUnfinishedLine(record, start)) text += record.substr(start, next - start);
        start = next;
    }
    if (!run) return text;
    // The study lines come first, an empty one for a study not recorded.
    if (text.empty() || text.back() != '\n') text += '\n';
    return text + kUnfinishedMark + std::to_string(run->written) + " of " + std::to_string(run->subjects) + '\t' +
           OnOneLine(run->what) + '\t' + OnOneLine(run->study) + '\n';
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
