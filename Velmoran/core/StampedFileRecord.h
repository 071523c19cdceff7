#pragma once
// A record of stamped files under a first line: the layout of the small text files a batch keeps beside
// its outputs of which files it read and wrote, each as core/FileStamp.h states it (Detrend's
// "velmoran-detrend.from", core/DetrendRecord.h; Cov Out's "velmoran-covout.wrote", core/CovOutRecord.h).
// Each record tells itself from the others by its first line.
//
// The record is text, one "name: value" a line, each value on its line as core/OneLineText.h keeps
// it, a file's fields parted by tabs:
//
//   <first line>
//   read: 71412<TAB>1718035012.417885931<TAB><digest><TAB>swr_001.nii     a file read
//   wrote: 142472<TAB>1718035013.000000001<TAB><digest><TAB>Dswr_001.nii  a file written
//   skipped: swr_012.nii could not be read: ...              why the last run skipped the folder, if it did
//
// <digest> is the 32 hexadecimal digits of core/FileStamp.h; a line of three fields states its file
// without one (a record written before digests were kept, or one that keeps a digest only where the
// time cannot tell). A record saved again with Windows line ends, or with blank lines, is read as the
// record it is; one holding any other line (other bytes, a malformed digest, a line no record writes,
// a name that is no plain file of the record's folder, such as "../../elsewhere/file", "/etc/passwd"
// or "Sub/file") is unreadable, said so with the line and why, so a record never makes a check open a
// file elsewhere.

#include "core/FileStamp.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct StampedFileRecord {
    std::vector<StampedFile> read;   // "read:" lines, in order
    std::vector<StampedFile> wrote;  // "wrote:" lines, in order
    std::string skipped;             // the "skipped:" line's reason; empty when there is none
};

// A record as found beside files: none there (both empty), read, or there but unreadable (why).
struct FoundStampedFileRecord {
    std::optional<StampedFileRecord> record;
    std::string unreadable;  // empty when there is none or it was read
    bool There() const { return record.has_value() || !unreadable.empty(); }
};

// The record's text under `firstLine`.
std::string StampedFileRecordText(const std::string& firstLine, const StampedFileRecord& record);

// The record again from such a text; none for a text under another first line, or holding a line no
// record writes, with the line and what cannot be read of it in `why`.
std::optional<StampedFileRecord> ParseStampedFileRecord(const std::string& firstLine, const std::string& text,
                                                        std::string* why = nullptr);

// The record in the file `recordFile` as found: none when nothing is there by that name; a broken link,
// a folder or a file that cannot be read is there and unreadable, with the system's reason.
FoundStampedFileRecord FindStampedFileRecord(const std::filesystem::path& recordFile, const std::string& firstLine);
