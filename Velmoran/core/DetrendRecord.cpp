/*
 * Binds the general stamped-file record to one first line and one file name per subject folder, so
 * that writing, finding and parsing all agree on both. Reading goes from the path through the find
 * call to an optional record, while writing turns the record into text and replaces the file
 * atomically. The update for rewrites changes a copy in memory and hands back its text, leaving
 * the record on disk to the caller. It has to run while the targets still hold their old files,
 * since it checks each line against them.
 */
#include "core/DetrendRecord.h"

#include "core/FileStamp.h"
#include "velmoran_common/atomic_file.h"

#include <system_error>
#include <utility>
#include <vector>

namespace {

const char* const kDetrendRecordFirstLine = "Velmoran detrend record";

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
    // Gone is tested by itself below because `now` can still hold a first stamp when the file
    // vanished during the check.
    const StampCheck check = CheckStamp(recorded, folder / recorded.name, &now);
    if (check == StampCheck::Same) return {};
    if (check == StampCheck::Gone || !now) return recorded.name + " is no longer there";
    const std::string changed = recorded.name + " changed " + since + " (";
    if (now->bytes != recorded.bytes)
        return changed + std::to_string(recorded.bytes) + " bytes then, " + std::to_string(now->bytes) + " now)";
    // Of the same length: the digest told, or, in a record that kept none, the time did.
    if (!recorded.digest.empty()) return changed + "other bytes of the same length)";
    // Equal length and equal time still count as changed when the recorded time ends in
    // ".000000000" and there is no digest to settle it.
    if (now->written == recorded.written)
        return changed + "its time of whole seconds cannot tell, and the record keeps no digest)";
    return changed + "it was written again, or copied without its time)";
}

std::string DetrendRecordText(const DetrendRecord& record) {
    return StampedFileRecordText(kDetrendRecordFirstLine, record);
}

std::optional<DetrendRecord> ParseDetrendRecord(const std::string& text, std::string* why) {
    return ParseStampedFileRecord(kDetrendRecordFirstLine, text, why);
}

FoundStampedFileRecord FindDetrendRecord(const std::filesystem::path& subjectFolder) {
    return FindStampedFileRecord(DetrendRecordPath(subjectFolder), kDetrendRecordFirstLine);
}

std::optional<DetrendRecord> ReadDetrendRecord(const std::filesystem::path& subjectFolder) {
    // The reason an existing record could not be read is dropped here; callers that need it use
    // FindDetrendRecord.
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
    // Cleared first and set only at the end, so a missing record, no matching line or a failure
    // all leave it empty.
    recordText.clear();
    std::optional<DetrendRecord> record = ReadDetrendRecord(subjectFolder);
    if (!record) return true;
    bool updated = false;
    for (const auto& [target, staged] : rewrites) {
        std::error_code ec;
        // With `ec`, a folder that cannot be compared yields false instead of throwing, and its
        // target is skipped like one in another folder.
        if (!std::filesystem::equivalent(target.parent_path(), subjectFolder, ec)) continue;
        const std::string name = target.filename().string();
        // Both lists are searched, as a rewritten file may stand under either.
        for (std::vector<RecordedFile>* lines : {&record->read, &record->wrote})
            for (RecordedFile& line : *lines) {
                // A line that no longer vouches for its file stays as it is: the rewrite vouches for nothing.
                if (line.name != name || CheckStamp(line, target) != StampCheck::Same) continue;
                // The stamp is taken from the staged file but carries the target's name, which is
                // what it will have after the rename.
                std::optional<RecordedFile> stamp = StampWithDigestOf(staged, name);
                if (!stamp) {
                    error = "could not write " + target.string() + ": its staged file could not be read back";
                    return false;
                }
                // This may move the staged file's time and updates `stamp` to match, so the line
                // must take the stamp only afterwards.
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
