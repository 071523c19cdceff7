/*
 * Writes a record of stamped files as lines of text and reads it back. StampedFileRecordText and
 * ParseStampedFileRecord mirror each other: the same first line, line names and tab order, with
 * names and reasons passed through OnOneLine and FromOneLine. FindStampedFileRecord adds the disk
 * side and keeps a missing record apart from one that cannot be read. Parsing is all or nothing:
 * one bad line refuses the whole record, with its line number in the reason.
 */
#include "core/StampedFileRecord.h"

#include "core/OneLineText.h"
#include "velmoran_common/regular_file.h"

#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// The writer and the parser both use these names; changing one makes records already on disk
// unreadable.
const std::string kReadLine = "read";
const std::string kWroteLine = "wrote";
const std::string kSkippedLine = "skipped";

// "<bytes><TAB><written><TAB><digest><TAB><name>" as OnOneLine kept it (a tab of the name is written
// "\t": a line holds three tabs), or, without a digest, two. None, with what cannot be read in `why`,
// for anything else: a name that is no file of the record's folder among them.
std::optional<StampedFile> ParseStampedFile(const std::string& value, std::string& why) {
    std::vector<size_t> tabs;
    // The search stops at the third tab. Two tabs mean length, time and name; three mean that a
    // digest stands before the name.
    for (size_t at = value.find('\t'); at != std::string::npos && tabs.size() < 3; at = value.find('\t', at + 1))
        tabs.push_back(at);
    if (tabs.size() < 2) {
        why = "it states no file";
        return std::nullopt;
    }
    StampedFile file;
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
    // Unescaped before the checks below, so they judge the name as it would be used, not its
    // written form.
    file.name = FromOneLine(value.substr(nameStart));
    // A slash, "." or ".." would lead away from a plain entry of the folder, and a null character
    // would cut the name short in a system call.
    if (file.name.empty() || file.name == "." || file.name == ".." || file.name.find('/') != std::string::npos ||
        file.name.find('\0') != std::string::npos) {
        // Escaped again for the message, so a line break in the name cannot split the reason.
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

std::string StampedFileRecordText(const std::string& firstLine, const StampedFileRecord& record) {
    std::ostringstream text;
    text << firstLine << '\n';
    const auto fileLine = [&text](const std::string& what, const StampedFile& file) {
        // The time is written as it is, unlike the name: it must hold no tab or line break, or the
        // fields would shift on reading. It must not be empty either, since the parser refuses
        // that.
        text << what << ": " << file.bytes << '\t' << file.written << '\t';
        if (!file.digest.empty()) text << file.digest << '\t';
        text << OnOneLine(file.name) << '\n';
    };
    for (const StampedFile& file : record.read) fileLine(kReadLine, file);
    for (const StampedFile& file : record.wrote) fileLine(kWroteLine, file);
    // An empty reason stands for a subject that was not skipped, so no line is written; the parser
    // in turn refuses a skipped line without a reason.
    if (!record.skipped.empty()) text << kSkippedLine << ": " << OnOneLine(record.skipped) << '\n';
    return text.str();
}

std::optional<StampedFileRecord> ParseStampedFileRecord(const std::string& firstLine, const std::string& text,
                                                        std::string* why) {
    const auto unread = [why](const std::string& what) -> std::optional<StampedFileRecord> {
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
        // The title must match in full, so a record of another kind or format is refused here,
        // before its lines are read. A blank firstLine could never match, since blank lines are
        // passed over.
        if (line != firstLine) return unread("line " + std::to_string(number) + " is not its first line, \"" +
                                             firstLine + "\"");
        titled = true;
    }
    // Reached for a text without a non-blank line. A title alone is enough for a valid record with
    // empty lists.
    if (!titled) return unread("it is empty");
    StampedFileRecord record;
    while (std::getline(lines, line)) {
        ++number;
        line = WithoutCarriageReturn(line);
        if (IsBlank(line)) continue;
        const std::string at = "line " + std::to_string(number) + " ";
        // Only the first ": " parts name from value: "skipped: cause: none" has the name "skipped"
        // and the value "cause: none".
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) return unread(at + "is no line of such a record");
        const std::string name = line.substr(0, colon), value = line.substr(colon + 2);
        if (name == kSkippedLine) {
            // A second skipped line would replace the first, while read and wrote lines add up in
            // the order they stand.
            record.skipped = FromOneLine(value);
            if (record.skipped.empty()) return unread(at + "says no reason the subject was skipped");
            continue;
        }
        if (name != kReadLine && name != kWroteLine) return unread(at + "is no line of such a record");
        std::string whyNot;
        std::optional<StampedFile> file = ParseStampedFile(value, whyNot);
        if (!file) return unread(at + "cannot be read: " + whyNot);
        (name == kReadLine ? record.read : record.wrote).push_back(std::move(*file));
    }
    return record;
}

FoundStampedFileRecord FindStampedFileRecord(const std::filesystem::path& recordFile, const std::string& firstLine) {
    FoundStampedFileRecord found;
    std::error_code ec;
    // The link itself is looked at, not its target, so a link that leads nowhere does not pass for
    // a missing record.
    const auto status = std::filesystem::symlink_status(recordFile, ec);
    // Tested before ec, because a missing file may set the error code too and would then be
    // reported as unreadable.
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
    // On success unreadable stays empty. The caller can tell three outcomes apart: a record, a
    // reason, or neither when no file is there.
    found.record = ParseStampedFileRecord(firstLine, text, &found.unreadable);
    return found;
}
