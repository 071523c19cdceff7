/*
 * Commits a subject's staged files together with Detrend's updated record when the update yields a
 * record text, and alone when it yields none.
 */
#include "core/InPlaceRewriteCommit.h"

#include "core/DetrendRecord.h"
#include "core/RecordedCommit.h"
#include "core/SubjectOutputs.h"

bool CommitInPlaceRewrites(const std::filesystem::path& folder, SubjectOutputs& outputs, std::string& error) {
    std::string recordText;
    if (!UpdateDetrendRecordForRewrites(folder, outputs.StagedFiles(), recordText, error)) {
        outputs.Discard();
        return false;
    }
    if (recordText.empty()) return outputs.Commit(error);
    const std::filesystem::path record = DetrendRecordPath(folder);
    std::string cause;
    // The renames run as a callback so that they can be tied to the record's write. PutInPlaceOf
    // sets `error` itself, which is why its failure case adds no message.
    switch (CommitWithRecordBeside(record, recordText, [&] { return PutInPlaceOf(outputs, error); }, cause)) {
    case RecordedCommitFailure::None:
        return true;
    case RecordedCommitFailure::Record:
        outputs.Discard();
        error = "the record of what Detrend's outputs were made from, " + record.string() +
                ", could not be written (" + cause + ")";
        return false;
    case RecordedCommitFailure::PutInPlace:
        return false;
    }
    return false;
}
