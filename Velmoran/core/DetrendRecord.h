#pragma once
// What Detrend's outputs in a subject folder were made from, in a small text file beside them:
// "<subject folder>/velmoran-detrend.from" (a name no batch takes for a "D..." file of its own).
// Detrend writes "D" + each volume's name beside the volume, so a later batch reading the "D..."
// volumes cannot tell from them alone whether they are Detrend's result of the volumes beside them
// now (the volumes delivered again, cut short by a copy, renamed, compressed) or of earlier ones; the
// record says which volumes Detrend read and which files it wrote, each by its name, its length, its
// time of last modification and a digest of its bytes (core/FileStamp.h), and, when Detrend last
// skipped the subject, why.
//
// The record is a record of stamped files (core/StampedFileRecord.h) under its own first line:
//
//   Velmoran detrend record
//   read: 71412<TAB>1718035012.417885931<TAB><digest><TAB>swr_001.nii     each volume read (both files
//                                                                          of a pair)
//   wrote: 142472<TAB>1718035013.000000001<TAB><digest><TAB>Dswr_001.nii  each output written
//   skipped: swr_012.nii could not be read: ...              only when the last run skipped the subject
//
// A record written before digests were kept has lines of three fields, its files vouched for by length
// and time alone. One that is there but cannot be read (other bytes, a malformed digest, a name that is
// no file of the subject folder's own such as "../../elsewhere/file") is said so with the line, and none
// of its files is opened: a batch refuses the subject until Detrend writes the record anew.
//
// A record vouches for a file it names while the file is the one it states, by core/FileStamp.h's
// CheckStamp: of its length, and of its time or, where only the time differs, of its digest. It is
// written for the complete staged outputs before they are renamed onto their names (the rename keeps
// length, time and bytes; core/RecordedCommit.h), and the earlier record is put back when a rename
// fails; a staged file as long and as old as the earlier output but of other bytes is moved past it
// first (KeepStampApart). A run that skips the subject keeps the earlier outputs, and so keeps their
// lines, with the reason: no later batch takes them as the result of the volumes there now.

#include "core/FileStamp.h"
#include "core/StampedFileRecord.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One file as the record states it: its name in the subject folder, length, time of last
// modification and digest (core/FileStamp.h).
using RecordedFile = StampedFile;

// read: the volumes the outputs were made from; wrote: the outputs; skipped: why the last run skipped
// the subject, empty when it wrote it.
using DetrendRecord = StampedFileRecord;

// "<subject folder>/velmoran-detrend.from".
std::filesystem::path DetrendRecordPath(const std::filesystem::path& subjectFolder);

// `file` (followed through links) by its name, length and time, without its digest; none when it is no
// regular file there.
std::optional<RecordedFile> RecordedStampOf(const std::filesystem::path& file);

// Why the file of `recorded`'s name in `folder` is not the one it states (core/FileStamp.h CheckStamp),
// `since` said after "changed": "swr_003.nii is no longer there", "swr_003.nii changed since Detrend
// read it (71412 bytes then, 1200 now)", "... (other bytes of the same length)"; empty when it is.
std::string RecordedFileChange(const std::filesystem::path& folder, const RecordedFile& recorded,
                               const std::string& since);

// The record's text, and the record again from such a text (none for text of another kind, or a line
// no record writes, with the line and what cannot be read of it in `why`).
std::string DetrendRecordText(const DetrendRecord& record);
std::optional<DetrendRecord> ParseDetrendRecord(const std::string& text, std::string* why = nullptr);

// The record in `subjectFolder` as found: none there, read, or there but unreadable (why).
FoundStampedFileRecord FindDetrendRecord(const std::filesystem::path& subjectFolder);
// The record in `subjectFolder`; none when there is none or it cannot be read as one (Detrend writes
// it anew).
std::optional<DetrendRecord> ReadDetrendRecord(const std::filesystem::path& subjectFolder);

// Why the record in `subjectFolder` could not be written: its path and the system's `cause`.
std::string DetrendRecordNotWritten(const std::filesystem::path& subjectFolder, const std::string& cause);
// Writes the record in `subjectFolder` atomically; false, with the record's path and why in `error`.
bool WriteDetrendRecord(const std::filesystem::path& subjectFolder, const DetrendRecord& record,
                        std::string& error);

// The record in `subjectFolder` brought up to date for files the program's own batches rewrite there
// in place (the masking, the conversions of data type rewrite Detrend's outputs and the volumes it
// read): each line that vouches for a rewritten file as it is now (CheckStamp) is made to state the
// staged file that replaces it, its name kept, and that staged file's time is kept apart from the
// replaced one's (KeepStampApart). A line that vouched for nothing before vouches for nothing after;
// where there is no record, none is made. `rewrites`: each target and where it is staged.
// `recordText` gets the record's new text, to be written before the renames (core/RecordedCommit.h);
// empty where no line changed. False, with why in `error`, when a staged file cannot be read back or
// its time cannot be kept apart.
bool UpdateDetrendRecordForRewrites(
    const std::filesystem::path& subjectFolder,
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& rewrites, std::string& recordText,
    std::string& error);
