#include "core/RecordedCommit.h"

#include "core/TestExitSteps.h"
#include "velmoran_common/atomic_file.h"
#include "velmoran_common/regular_file.h"

#include <system_error>

RecordedCommitFailure CommitWithRecordBeside(const std::filesystem::path& record, const std::string& recordText,
                                             const std::function<PutInPlaceResult()>& putInPlace,
                                             std::string& recordCause) {
    std::string earlier, unread;
    const bool hadRecord = ReadRegularFile(record, earlier, unread);
    if (!WriteBytesAtomically(record, recordText.data(), recordText.size(), &recordCause))
        return RecordedCommitFailure::Record;
    EndHereWhenATestAsks(test_exit::kRecordWritten);
    const PutInPlaceResult put = putInPlace();
    if (put == PutInPlaceResult::Done) return RecordedCommitFailure::None;
    // Files left renamed are not the earlier record's: the new one stays and refuses them.
    if (put == PutInPlaceResult::PartlyInPlace) return RecordedCommitFailure::PutInPlace;
    std::error_code ignored;
    if (hadRecord) WriteBytesAtomically(record, earlier.data(), earlier.size());  // else the new one stays
    else std::filesystem::remove(record, ignored);  // where it cannot go, it refuses files not in place
    return RecordedCommitFailure::PutInPlace;
}
