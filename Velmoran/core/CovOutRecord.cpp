#include "core/CovOutRecord.h"

#include "core/FileStamp.h"
#include "core/StampedFileRecord.h"
#include "velmoran_common/atomic_file.h"

#include <set>

namespace {

// `file` by its length and time, with its digest only where its time has no part below the second:
// there alone the time cannot tell it from a file written again.
std::optional<StampedFile> OutputStamp(const std::filesystem::path& file, const std::string& name) {
    std::optional<StampedFile> stamp = StampOf(file, name);
    if (stamp && IsWholeSecond(stamp->written)) stamp = StampWithDigestOf(file, name);
    return stamp;
}

}  // namespace

std::filesystem::path CovOutRecordPath(const std::filesystem::path& outputFolder) {
    return outputFolder / "velmoran-covout.wrote";
}

std::vector<std::filesystem::path> CovOutEarlierOutputs(const std::filesystem::path& outputFolder,
                                                        const std::vector<std::string>& writtenAgain) {
    const FoundStampedFileRecord found = FindStampedFileRecord(CovOutRecordPath(outputFolder), kCovOutRecordFirstLine);
    std::vector<std::filesystem::path> earlier;
    if (!found.record) return earlier;
    const std::set<std::string> again(writtenAgain.begin(), writtenAgain.end());
    for (const StampedFile& file : found.record->wrote)
        if (again.count(file.name) == 0 && CheckStamp(file, outputFolder / file.name) == StampCheck::Same)
            earlier.push_back(outputFolder / file.name);
    return earlier;
}

bool CommitCovOutResiduals(const std::filesystem::path& outputFolder, SubjectOutputs& outputs,
                           const std::vector<std::filesystem::path>& earlier, std::string& error) {
    StampedFileRecord record;  // "wrote:" lines only
    for (const auto& [target, staged] : outputs.StagedFiles()) {
        std::optional<StampedFile> stamp = OutputStamp(staged, target.filename().string());
        if (!stamp) {
            error = "could not write " + target.string() + ": its staged file could not be read back";
            outputs.Discard();
            return false;
        }
        record.wrote.push_back(std::move(*stamp));
    }
    const size_t written = record.wrote.size();
    // The earlier outputs still to go stay in the record until they are gone.
    for (const auto& file : earlier)
        if (std::optional<StampedFile> stamp = OutputStamp(file, file.filename().string()))
            record.wrote.push_back(std::move(*stamp));
    outputs.RemoveAtCommit(earlier);
    const std::filesystem::path recordFile = CovOutRecordPath(outputFolder);
    const std::string text = StampedFileRecordText(kCovOutRecordFirstLine, record);
    std::string cause;
    switch (CommitWithRecordBeside(recordFile, text, [&] { return PutInPlaceOf(outputs, error); }, cause)) {
    case RecordedCommitFailure::None:
        break;
    case RecordedCommitFailure::Record:
        outputs.Discard();
        error = "the record of what Cov Out wrote, " + recordFile.string() + ", could not be written (" + cause + ")";
        return false;
    case RecordedCommitFailure::PutInPlace:
        return false;
    }
    // The earlier outputs removed leave the record; those that stay are still Cov Out's.
    const std::vector<std::filesystem::path>& removed = outputs.EarlierRemoval().removed;
    const std::set<std::string> gone = [&removed] {
        std::set<std::string> names;
        for (const auto& file : removed) names.insert(file.filename().string());
        return names;
    }();
    std::vector<StampedFile> kept(record.wrote.begin(), record.wrote.begin() + static_cast<std::ptrdiff_t>(written));
    for (size_t at = written; at < record.wrote.size(); ++at)
        if (gone.count(record.wrote[at].name) == 0) kept.push_back(record.wrote[at]);
    if (kept.size() != record.wrote.size()) {
        record.wrote = std::move(kept);
        const std::string after = StampedFileRecordText(kCovOutRecordFirstLine, record);
        // Should this fail, the record names files that are gone, which the next run passes by.
        WriteBytesAtomically(recordFile, after.data(), after.size());
    }
    return true;
}
