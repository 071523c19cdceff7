#pragma once
// How a result and the record of what it was made from are put in place together, for both records
// beside results (Detrend's "velmoran-detrend.from", the model's "<file>.from"): the record is written
// first, atomically, for the complete staged files, then the files are renamed onto their names (a
// rename keeps a file's length, time and bytes, so the record states the files as they end up). A
// stop between the two leaves a record of files that were never put in place: it names files that are
// not there as it states them, which the readers refuse or read as unknown, never as vouched for.
// When the renames fail and every file is back as it was, the earlier record is put back (or, where
// there was none, the new one goes). Where files stay renamed (the renames back failed too), or the
// earlier record cannot be put back, the new record stays: it states files that are not all in place,
// so the readers refuse them, naming what is not, and never find a folder without a record.

#include <filesystem>
#include <functional>
#include <string>

enum class RecordedCommitFailure {
    None,
    Record,      // the record could not be written: nothing was put in place
    PutInPlace,  // the files could not be put in place: the earlier record is back, or the new one
                 // refuses the files that are not
};

// What the renames did.
enum class PutInPlaceResult {
    Done,
    NoneInPlace,    // they failed, and every file is as it was before
    PartlyInPlace,  // they failed, and some files could not be put back
};

// Writes `recordText` to `record`, then calls `putInPlace`, which renames the staged files and tells
// its own failure. `recordCause` gets the system's reason when the record cannot be written.
RecordedCommitFailure CommitWithRecordBeside(const std::filesystem::path& record, const std::string& recordText,
                                             const std::function<PutInPlaceResult()>& putInPlace,
                                             std::string& recordCause);
