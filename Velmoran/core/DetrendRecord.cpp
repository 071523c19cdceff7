#include "core/DetrendRecord.h"

#include "core/FileStamp.h"
#include "core/OneLineText.h"
#include "velmoran_common/atomic_file.h"
#include "velmoran_common/regular_file.h"

#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

namespace {

const char* const kDetrendRecordFirstLine = "Velmoran detrend record";
const std::string kReadLine = "read";
const std::string kWroteLine = "wrote";
const std::string kSkippedLine = "skipped";

// "<bytes><TAB><written><TAB><digest><TAB><name>" as OnOneLine kept it (a tab of the name is written
// "\t": a line holds three tabs), or, written before digests were kept, two, without the digest.
// None, with what cannot be read in `why`, for anything else: a name that is no file of the subject
// folder's own ("../../elsewhere/file", "/etc/passwd", "Sub/file") among them, so a record never
// makes a check open a file elsewhere.
std::optional<RecordedFile> ParseRecordedFile(const std::string& value, std::string& why) {
    std::vector<size_t> tabs;
    for (size_t at = value.find('\t'); at != std::string::npos && tabs.size() < 3; at = value.find('\t', at + 1))
        tabs.push_back(at);
    if (tabs.size() < 2) {
        why = "it states no file";
        return std::nullopt;
    }
    RecordedFile file;
    if (!ParseRecordedCount(value.substr(0, tabs[0]), file.bytes)) {
        why = "its length is no count of bytes";
        return std::nullopt;
    }
    file.written = value.substr(tabs[0] + 1, tabs[1] - tabs[0] - 1);
    if (file.written.empty()) {
        why = "it states no time of last modification";
        return std::nullopt;
    }
    size_t nameStart = tabs[1] + 1;
    if (tabs.size() == 3) {
        file.digest = value.substr(tabs[1] + 1, tabs[2] - tabs[1] - 1);
        if (!IsDigestText(file.digest)) {
            why = "its digest is malformed";
            return std::nullopt;
        }
        nameStart = tabs[2] + 1;
    }
    file.name = FromOneLine(value.substr(nameStart));
    if (file.name.empty() || file.name == "." || file.name == ".." || file.name.find('/') != std::string::npos ||
        file.name.find('\0') != std::string::npos) {
        why = file.name.empty() ? std::string("it names no file")
                                : "it names " + OnOneLine(file.name) + ", which is no file of the subject folder";
        return std::nullopt;
    }
    return file;
}

// A line of the record as read: a carriage return before its line break (a record saved with Windows
// line ends) is no part of it; a record never writes one (core/OneLineText.h writes it "\r").
std::string WithoutCarriageReturn(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

std::filesystem::path DetrendRecordPath(const std::filesystem::path& subjectFolder) {
    return subjectFolder / "velmoran-detrend.from";
}

std::optional<RecordedFile> RecordedStampOf(const std::filesystem::path& file) {
    return StampOf(file, file.filename().string());
}

std::string RecordedFileChange(const std::filesystem::path& folder, const RecordedFile& recorded,
                               const std::string& since) {
    std::optional<StampedFile> now;
    const StampCheck check = CheckStamp(recorded, folder / recorded.name, &now);
    if (check == StampCheck::Same) return {};
    if (check == StampCheck::Gone || !now) return recorded.name + " is no longer there";
    const std::string changed = recorded.name + " changed " + since + " (";
    if (now->bytes != recorded.bytes)
        return changed + std::to_string(recorded.bytes) + " bytes then, " + std::to_string(now->bytes) + " now)";
    // Of the same length: the digest told, or, in a record that kept none, the time did.
    if (!recorded.digest.empty()) return changed + "other bytes of the same length)";
    if (now->written == recorded.written)
        return changed + "its time of whole seconds cannot tell, and the record keeps no digest)";
    return changed + "it was written again, or copied without its time)";
}

std::string DetrendRecordText(const DetrendRecord& record) { return FileRecordText(kDetrendRecordFirstLine, record); }

std::string FileRecordText(const std::string& firstLine, const DetrendRecord& record) {
    std::ostringstream text;
    text << firstLine << '\n';
    const auto fileLine = [&text](const std::string& what, const RecordedFile& file) {
        text << what << ": " << file.bytes << '\t' << file.written << '\t';
        if (!file.digest.empty()) text << file.digest << '\t';
        text << OnOneLine(file.name) << '\n';
    };
    for (const RecordedFile& file : record.read) fileLine(kReadLine, file);
    for (const RecordedFile& file : record.wrote) fileLine(kWroteLine, file);
    if (!record.skipped.empty()) text << kSkippedLine << ": " << OnOneLine(record.skipped) << '\n';
    return text.str();
}

std::optional<DetrendRecord> ParseFileRecord(const std::string& firstLine, const std::string& text,
                                             std::string* why) {
    const auto unread = [why](const std::string& what) -> std::optional<DetrendRecord> {
        if (why != nullptr) *why = what;
        return std::nullopt;
    };
    std::istringstream lines(text);
    std::string line;
    // Blank lines (an editor's, a share's) say nothing, wherever they stand.
    int number = 0;
    bool titled = false;
    while (!titled && std::getline(lines, line)) {
        ++number;
        line = WithoutCarriageReturn(line);
        if (IsBlank(line)) continue;
        if (line != firstLine) return unread("line " + std::to_string(number) + " is not its first line, \"" +
                                             firstLine + "\"");
        titled = true;
    }
    if (!titled) return unread("it is empty");
    DetrendRecord record;
    while (std::getline(lines, line)) {
        ++number;
        line = WithoutCarriageReturn(line);
        if (IsBlank(line)) continue;
        const std::string at = "line " + std::to_string(number) + " ";
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) return unread(at + "is no line of such a record");
        const std::string name = line.substr(0, colon), value = line.substr(colon + 2);
        if (name == kSkippedLine) {
            record.skipped = FromOneLine(value);
            if (record.skipped.empty()) return unread(at + "says no reason the subject was skipped");
            continue;
        }
        if (name != kReadLine && name != kWroteLine) return unread(at + "is no line of such a record");
        std::string whyNot;
        std::optional<RecordedFile> file = ParseRecordedFile(value, whyNot);
        if (!file) return unread(at + "cannot be read: " + whyNot);
        (name == kReadLine ? record.read : record.wrote).push_back(std::move(*file));
    }
    return record;
}

std::optional<DetrendRecord> ParseDetrendRecord(const std::string& text, std::string* why) {
    return ParseFileRecord(kDetrendRecordFirstLine, text, why);
}

FoundRecord ReadFileRecord(const std::filesystem::path& recordFile, const std::string& firstLine) {
    FoundRecord found;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(recordFile, ec);
    if (status.type() == std::filesystem::file_type::not_found) return found;  // none there
    if (ec) {
        found.unreadable = ec.message();
        return found;
    }
    std::string text, reason;
    if (!ReadRegularFile(recordFile, text, reason)) {
        found.unreadable = reason;
        return found;
    }
    found.record = ParseFileRecord(firstLine, text, &found.unreadable);
    return found;
}

FoundRecord FindDetrendRecord(const std::filesystem::path& subjectFolder) {
    return ReadFileRecord(DetrendRecordPath(subjectFolder), kDetrendRecordFirstLine);
}

std::optional<DetrendRecord> ReadDetrendRecord(const std::filesystem::path& subjectFolder) {
    return FindDetrendRecord(subjectFolder).record;
}

std::string DetrendRecordNotWritten(const std::filesystem::path& subjectFolder, const std::string& cause) {
    return "the record of what Detrend's outputs were made from, " + DetrendRecordPath(subjectFolder).string() +
           ", could not be written (" + cause + ")";
}

bool WriteDetrendRecord(const std::filesystem::path& subjectFolder, const DetrendRecord& record,
                        std::string& error) {
    const std::string text = DetrendRecordText(record);
    std::string cause;
    if (WriteBytesAtomically(DetrendRecordPath(subjectFolder), text.data(), text.size(), &cause)) return true;
    error = DetrendRecordNotWritten(subjectFolder, cause);
    return false;
}

bool UpdateDetrendRecordForRewrites(
    const std::filesystem::path& subjectFolder,
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& rewrites, std::string& recordText,
    std::string& error) {
    recordText.clear();
    std::optional<DetrendRecord> record = ReadDetrendRecord(subjectFolder);
    if (!record) return true;
    bool updated = false;
    for (const auto& [target, staged] : rewrites) {
        std::error_code ec;
        if (!std::filesystem::equivalent(target.parent_path(), subjectFolder, ec)) continue;
        const std::string name = target.filename().string();
        for (std::vector<RecordedFile>* lines : {&record->read, &record->wrote})
            for (RecordedFile& line : *lines) {
                // A line that no longer vouches for its file stays as it is: the rewrite vouches for nothing.
                if (line.name != name || CheckStamp(line, target) != StampCheck::Same) continue;
                std::optional<RecordedFile> stamp = StampWithDigestOf(staged, name);
                if (!stamp) {
                    error = "could not write " + target.string() + ": its staged file could not be read back";
                    return false;
                }
                if (!KeepStampApart(staged, *stamp, target)) {
                    error = "could not write " + target.string() +
                            ": its time of last modification could not be told apart from the file it replaces";
                    return false;
                }
                line = std::move(*stamp);
                updated = true;
            }
    }
    if (updated) recordText = DetrendRecordText(*record);
    return true;
}
