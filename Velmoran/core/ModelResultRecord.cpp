#include "core/ModelResultRecord.h"

#include "core/FileStamp.h"
#include "core/OneLineText.h"
#include "core/RecordedCommit.h"
#include "velmoran_common/regular_file.h"
#include "velmoran_common/staged_file.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <sstream>

namespace {

const char* const kFirstLine = "Velmoran model result";

// The record's own lines; any other "name: value" line is a setting of the step.
const std::string kFile = "file";
const std::string kBytes = "bytes";
const std::string kWritten = "written";
const std::string kDigest = "digest";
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

// "<bytes> <written> <digest> <path below the study>", or, without a digest, "<bytes> <written>
// <absolute path>": the path last, as it may hold spaces.
std::string SeriesLineValue(const StampedFile& series) {
    std::string value = std::to_string(series.bytes) + ' ' + series.written + ' ';
    if (!series.digest.empty()) value += series.digest + ' ';
    return value + series.name;
}

// The next field of `value` from `at`, up to a space; false when there is none or it is empty.
bool NextField(const std::string& value, size_t& at, std::string& field) {
    const size_t space = value.find(' ', at);
    if (space == std::string::npos || space == at) return false;
    field = value.substr(at, space - at);
    at = space + 1;
    return true;
}

// A third field beginning with '/' is the absolute path of a line written before digests were kept;
// any other is a digest, followed by the path below the study: never one that leaves it (absolute,
// or climbing out with ".."), so a record never makes a step open a file elsewhere. False, with why.
bool ParseSeriesLine(const std::string& value, StampedFile& series, std::string& why) {
    size_t at = 0;
    std::string bytes;
    why = "states no series";
    if (!NextField(value, at, bytes) || !NextField(value, at, series.written) || at >= value.size() ||
        !ParseRecordedCount(bytes, series.bytes))
        return false;
    if (value[at] == '/') {
        series.name = value.substr(at);
        return true;
    }
    if (!NextField(value, at, series.digest) || !IsDigestText(series.digest) || at >= value.size()) {
        why = "holds a malformed digest";
        return false;
    }
    series.name = value.substr(at);
    const std::filesystem::path below(series.name);
    const bool climbs = std::any_of(below.begin(), below.end(), [](const auto& part) { return part == ".."; });
    if (below.is_absolute() || climbs) {
        why = "names " + OnOneLine(series.name) + ", which is no series below the study";
        return false;
    }
    return true;
}

}  // namespace

std::filesystem::path ModelRecordPath(const std::filesystem::path& file) {
    std::filesystem::path record = file;
    record += ".from";
    return record;
}

std::string ModelRecordText(const ModelOrigin& origin, const StampedFile& file) {
    std::ostringstream text;
    const auto line = [&text](const std::string& name, const std::string& value) {
        text << name << ": " << OnOneLine(value) << '\n';
    };
    text << kFirstLine << '\n';
    line(kFile, file.name);
    line(kBytes, std::to_string(file.bytes));
    line(kWritten, file.written);
    if (!file.digest.empty()) line(kDigest, file.digest);
    line(kStep, origin.step);
    line(kStudy, origin.study);
    line(kAtlas, origin.atlas == ModelAtlas::Brodmann ? "BA" : "AAL");
    line(kTimePoints, std::to_string(origin.timePoints));
    for (const auto& [name, value] : origin.settings) line(name, value);
    for (const std::string& subject : origin.subjects) line(kSubject, subject);
    for (const StampedFile& series : origin.series) line(kSeries, SeriesLineValue(series));
    return text.str();
}

std::optional<ModelOrigin> ReadModelOrigin(const std::filesystem::path& file, std::string* unreadable) {
    const auto unread = [unreadable](const std::string& why) -> std::optional<ModelOrigin> {
        if (unreadable != nullptr) *unreadable = why;
        return std::nullopt;
    };
    const std::filesystem::path recordFile = ModelRecordPath(file);
    std::error_code ec;
    if (std::filesystem::symlink_status(recordFile, ec).type() == std::filesystem::file_type::not_found)
        return std::nullopt;  // no record: the study is not known
    std::string text, reason;
    if (!ReadRegularFile(recordFile, text, reason)) return unread(reason);
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // A carriage return before a line break (Windows line ends) and blank lines say nothing; a
    // record never writes either (core/OneLineText.h writes a carriage return "\r").
    const auto nextLine = [&lines, &line, &number] {
        while (std::getline(lines, line)) {
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t") != std::string::npos) return true;
        }
        return false;
    };
    if (!nextLine()) return unread("it is empty");
    if (line != kFirstLine) return unread("line " + std::to_string(number) + " is not its first line, \"" +
                                          kFirstLine + "\"");
    ModelOrigin origin;
    StampedFile recorded;
    bool named = false, otherFile = false, counted = false, timed = false, atlasKnown = false;
    while (nextLine()) {
        const std::string at = "line " + std::to_string(number) + " ";
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) return unread(at + "is no line of such a record");
        const std::string name = line.substr(0, colon);
        const std::string value = FromOneLine(line.substr(colon + 2));
        uint64_t count = 0;
        if (name == kFile) {
            named = true;
            otherFile = value != file.filename().string();
            recorded.name = value;
        } else if (name == kBytes) {
            counted = ParseRecordedCount(value, recorded.bytes);
            if (!counted) return unread(at + "holds no count of bytes");
        } else if (name == kWritten) {
            timed = true;
            recorded.written = value;
        } else if (name == kDigest) {
            if (!IsDigestText(value)) return unread(at + "holds a malformed digest");
            recorded.digest = value;
        } else if (name == kStep) {
            origin.step = value;
        } else if (name == kStudy) {
            origin.study = value;
        } else if (name == kAtlas) {
            atlasKnown = value == "BA" || value == "AAL";
            if (!atlasKnown) return unread(at + "names no atlas");
            origin.atlas = value == "AAL" ? ModelAtlas::AAL : ModelAtlas::Brodmann;
        } else if (name == kTimePoints) {
            if (!ParseRecordedCount(value, count) || count > 1000000) return unread(at + "holds no Time Points");
            origin.timePoints = static_cast<int>(count);
        } else if (name == kSubject) {
            origin.subjects.push_back(value);
        } else if (name == kSeries) {
            std::string why;
            if (!ParseSeriesLine(value, origin.series.emplace_back(), why)) return unread(at + why);
        } else {
            origin.settings.emplace_back(name, value);
        }
    }
    if (!named || !counted || !timed || !atlasKnown)
        return unread(std::string("it has no ") +
                      (!named ? "file" : !counted ? "bytes" : !timed ? "written" : "atlas") + " line");
    if (!origin.series.empty() && origin.series.size() != origin.subjects.size())
        return unread("its series lines do not pair with its subjects");
    if (otherFile) return std::nullopt;  // written for another file: it vouches for none here
    // Read last: the file's bytes only where its time is not the record's.
    if (CheckStamp(recorded, file) != StampCheck::Same) return std::nullopt;
    return origin;
}

bool CommitWithRecord(StagedFile& staged, const ModelOrigin& origin, std::string& error) {
    const std::filesystem::path file = staged.Target();
    const std::filesystem::path record = ModelRecordPath(file);
    errno = 0;
    std::optional<StampedFile> stamp = StampWithDigestOf(staged.Path(), file.filename().string());
    // A file as long as the earlier one, written within one tick of the clock after it, would carry
    // its stamp: the new record would vouch for the earlier file until the rename.
    const bool apart = stamp && KeepStampApart(staged.Path(), *stamp, file);
    if (!apart) {
        const std::string cause =
            errno != 0 ? SystemErrorText(errno)
            : stamp    ? "its time of last modification could not be told apart from the earlier file's"
                       : SystemErrorText(EIO);
        error = "The file " + QuotedRecordPath(file) + " could not be written: " + cause + ".";
        staged.Discard();
        return false;
    }
    std::string cause;
    switch (CommitWithRecordBeside(record, ModelRecordText(origin, *stamp),
                                   [&staged] { return staged.Commit() ? PutInPlaceResult::Done
                                                                      : PutInPlaceResult::NoneInPlace; },
                                   cause)) {
        case RecordedCommitFailure::None: return true;
        case RecordedCommitFailure::Record:
            error = "The record " + QuotedRecordPath(record) +
                    " of what the file was made from could not be written (" + cause + "), so " +
                    QuotedRecordPath(file) + " was left as it was.";
            staged.Discard();
            return false;
        case RecordedCommitFailure::PutInPlace:
            error = "The file " + QuotedRecordPath(file) + " could not be written: " + staged.Failure() + ".";
            return false;
    }
    return false;
}

ModelFileCommit RecordingCommit(ModelOrigin origin) {
    return [origin = std::move(origin)](StagedFile& staged, std::string& error) {
        return CommitWithRecord(staged, origin, error);
    };
}
