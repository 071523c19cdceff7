#include "core/RecordedCommit.h"

#include "core/TestExitSteps.h"
#include "velmoran_common/atomic_file.h"
#include "velmoran_common/regular_file.h"

#include <system_error>

RecordedCommitFailure CommitWithRecordBeside(const std::filesystem::path& record, const std::string& recordText,
                                             const std::function<bool()>& putInPlace, std::string& recordCause) {
    std::string earlier, unread;
    const bool hadRecord = ReadRegularFile(record, earlier, unread);
    if (!WriteBytesAtomically(record, recordText.data(), recordText.size(), &recordCause))
        return RecordedCommitFailure::Record;
    EndHereWhenATestAsks(test_exit::kRecordWritten);
    if (putInPlace()) return RecordedCommitFailure::None;
    std::error_code ignored;
    if (!hadRecord || !WriteBytesAtomically(record, earlier.data(), earlier.size()))
        std::filesystem::remove(record, ignored);  // a record of files not in place vouches for nothing anyway
    return RecordedCommitFailure::PutInPlace;
}
