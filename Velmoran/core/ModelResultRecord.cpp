#include "core/ModelResultRecord.h"

#include "core/FileStamp.h"
#include "core/OneLineText.h"
#include "velmoran_common/atomic_file.h"
#include "velmoran_common/regular_file.h"
#include "velmoran_common/staged_file.h"

#include <cerrno>
#include <sstream>
#include <system_error>

namespace {

const char* const kFirstLine = "Velmoran model result";

// The record's own lines; any other "name: value" line is a setting of the step.
const std::string kFile = "file";
const std::string kBytes = "bytes";
const std::string kWritten = "written";
const std::string kStep = "step";
const std::string kStudy = "study";
const std::string kAtlas = "atlas";
const std::string kTimePoints = "Time Points";
const std::string kSubject = "subject";
const std::string kSeries = "series";

// Built up in place: "\"" + text + "\"" draws a false -Wrestrict from GCC 12.
std::string QuotedRecordPath(const std::filesystem::path& file) {
    std::string quoted = "\"";
    quoted += file.string();
    quoted += '"';
    return quoted;
}

// "<bytes> <written> <file>": the file last, as its name may hold spaces.
std::string SeriesLineValue(const SeriesRead& series) {
    return std::to_string(series.bytes) + ' ' + series.written + ' ' + series.file;
}

bool ParseSeriesLine(const std::string& value, SeriesRead& series) {
    const size_t first = value.find(' ');
    if (first == std::string::npos) return false;
    const size_t second = value.find(' ', first + 1);
    if (second == std::string::npos || second == first + 1 || second + 1 >= value.size()) return false;
    series.written = value.substr(first + 1, second - first - 1);
    series.file = value.substr(second + 1);
    return ParseRecordedCount(value.substr(0, first), series.bytes);
}

}  // namespace

std::optional<SeriesRead> SeriesAsItIsNow(const std::filesystem::path& file) {
    SeriesRead series;
    if (!ReadFileStamp(file, series.bytes, series.written)) return std::nullopt;
    series.file = file.string();
    return series;
}

std::filesystem::path ModelRecordPath(const std::filesystem::path& file) {
    std::filesystem::path record = file;
    record += ".from";
    return record;
}

std::string ModelRecordText(const ModelOrigin& origin, const std::string& fileName, uint64_t bytes,
                            const std::string& written) {
    std::ostringstream text;
    const auto line = [&text](const std::string& name, const std::string& value) {
        text << name << ": " << OnOneLine(value) << '\n';
    };
    text << kFirstLine << '\n';
    line(kFile, fileName);
    line(kBytes, std::to_string(bytes));
    line(kWritten, written);
    line(kStep, origin.step);
    line(kStudy, origin.study);
    line(kAtlas, origin.atlas == ModelAtlas::Brodmann ? "BA" : "AAL");
    line(kTimePoints, std::to_string(origin.timePoints));
    for (const auto& [name, value] : origin.settings) line(name, value);
    for (const std::string& subject : origin.subjects) line(kSubject, subject);
    for (const SeriesRead& series : origin.series) line(kSeries, SeriesLineValue(series));
    return text.str();
}

std::optional<ModelOrigin> ReadModelOrigin(const std::filesystem::path& file) {
    uint64_t bytes = 0;
    std::string written;
    if (!ReadFileStamp(file, bytes, written)) return std::nullopt;
    std::string text, reason;
    if (!ReadRegularFile(ModelRecordPath(file), text, reason)) return std::nullopt;
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kFirstLine) return std::nullopt;
    ModelOrigin origin;
    bool nameMatches = false, bytesMatch = false, writtenMatches = false, atlasKnown = false;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) return std::nullopt;
        const std::string name = line.substr(0, colon);
        const std::string value = FromOneLine(line.substr(colon + 2));
        uint64_t count = 0;
        if (name == kFile) {
            nameMatches = value == file.filename().string();
        } else if (name == kBytes) {
            bytesMatch = ParseRecordedCount(value, count) && count == bytes;
        } else if (name == kWritten) {
            writtenMatches = value == written;
        } else if (name == kStep) {
            origin.step = value;
        } else if (name == kStudy) {
            origin.study = value;
        } else if (name == kAtlas) {
            atlasKnown = value == "BA" || value == "AAL";
            origin.atlas = value == "AAL" ? ModelAtlas::AAL : ModelAtlas::Brodmann;
        } else if (name == kTimePoints) {
            if (!ParseRecordedCount(value, count) || count > 1000000) return std::nullopt;
            origin.timePoints = static_cast<int>(count);
        } else if (name == kSubject) {
            origin.subjects.push_back(value);
        } else if (name == kSeries) {
            if (!ParseSeriesLine(value, origin.series.emplace_back())) return std::nullopt;
        } else {
            origin.settings.emplace_back(name, value);
        }
    }
    if (!nameMatches || !bytesMatch || !writtenMatches || !atlasKnown) return std::nullopt;
    if (!origin.series.empty() && origin.series.size() != origin.subjects.size()) return std::nullopt;
    return origin;
}

bool CommitWithRecord(StagedFile& staged, const ModelOrigin& origin, std::string& error) {
    const std::filesystem::path file = staged.Target();
    const std::filesystem::path record = ModelRecordPath(file);
    uint64_t bytes = 0, earlierBytes = 0;
    std::string written, earlierWritten;
    bool stamped = ReadFileStamp(staged.Path(), bytes, written);
    // A file written within one tick of the system's clock after the earlier one, and as long, would
    // carry its stamp: the new record would vouch for the earlier file until the rename.
    if (stamped && ReadFileStamp(file, earlierBytes, earlierWritten) && earlierBytes == bytes && earlierWritten == written)
        stamped = ModifiedJustAfter(staged.Path(), file) && ReadFileStamp(staged.Path(), bytes, written) &&
                  written != earlierWritten;
    if (!stamped) {
        const int cause = errno != 0 ? errno : EIO;
        error = "The file " + QuotedRecordPath(file) + " could not be written: " + SystemErrorText(cause) + ".";
        staged.Discard();
        return false;
    }
    // The earlier record, put back should the file not be replaced after all.
    std::string earlier, unread;
    const bool hadRecord = ReadRegularFile(record, earlier, unread);
    const std::string text = ModelRecordText(origin, file.filename().string(), bytes, written);
    std::string cause;
    if (!WriteBytesAtomically(record, text.data(), text.size(), &cause)) {
        error = "The record " + QuotedRecordPath(record) + " of what the file was made from could not be written (" +
                cause + "), so " + QuotedRecordPath(file) + " was left as it was.";
        staged.Discard();
        return false;
    }
    if (!staged.Commit()) {
        error = "The file " + QuotedRecordPath(file) + " could not be written: " + staged.Failure() + ".";
        std::error_code ignored;
        if (!hadRecord || !WriteBytesAtomically(record, earlier.data(), earlier.size()))
            std::filesystem::remove(record, ignored);  // a record of no file vouches for nothing anyway
        return false;
    }
    return true;
}

ModelFileCommit RecordingCommit(ModelOrigin origin) {
    return [origin = std::move(origin)](StagedFile& staged, std::string& error) {
        return CommitWithRecord(staged, origin, error);
    };
}
