#pragma once
// What a model file came from, in a small text file beside it: "<file>.from"
// ("BAMatrixSynchCConn.dat.from"). The model's steps write into fixed files of the data root, each
// run replacing them (core/ModelFiles.h), so the file alone cannot tell a step that reads it which
// study it holds; its record does: the step that wrote it, the study (spelled as the fixed folders
// record a study, core/fixedfolders/FixedFolderStudy.h), the subjects in the file's order, the atlas,
// the Time Points of the series the model was obtained from, each subject's series as the step read
// it and the step's own settings. The files themselves keep their layouts.
//
// The record is text, one "name: value" a line, each value on its line as core/OneLineText.h keeps
// it (a study's name may hold any byte):
//
//   Velmoran model result
//   file: BAMatrixSynchCConn.dat        the file it was written for,
//   bytes: 592704                       its length,
//   written: 1718035012.417885931       its time of last modification (seconds.nanoseconds)
//   digest: 5f0c...e1 (32 hex digits)   and the digest of its bytes (core/FileStamp.h)
//   step: Obtain  Causal Connectivity   the dialog's button that wrote it
//   study: <data root>/ConstructionZQV  empty when the study it was made from is not known
//   atlas: BA                           or AAL
//   Time Points: 40                     0 when not known
//   Mode Choice: Synchronous            the step's own settings, under the dialog's names
//   subject: Sub1                       a line a subject, in the file's order
//   series: 1280352 1718034990.113412001 9a3b...07 Sub1/W4D.nii
//                                       a line a subject's series, in the same order: its length, its
//                                       time of last modification, its digest and its path below the
//                                       study folder
//
// A series is kept by its path below the study as the study is spelled, so the same files reached
// through another spelling of the folder, a link, or a data root moved or copied (with its times or
// without: the digest tells) are the same series; a series made again (other bytes) is another,
// whether or not a copy kept its time.
// A series line written before series were kept so has no digest and the series' absolute path as the
// step was given it: "series: <bytes> <time> /home/a/model-study/Sub1/W4D.nii". The two are told
// apart by the third field: an absolute path begins with '/', a digest never does. A series below
// the study always has its digest (the step reads the series' bytes as it stamps it).
//
// A record without series lines knows the study but not the series it was made from: records written
// before they named the series read, and a result made from one of those (or, for an activation file,
// from a regression made so). Such a result is read as of the run of its study, as those records
// always were, and the closing message says its series are not known. A record whose series lines do
// not pair with its subjects, or hold no length, time, digest or path as above, is no record of this
// kind.
//
// A record vouches for its file only while the file under that name is the one it was written for:
// the name and the length it states, and the time of last modification, or, where only the time
// differs (a copy that kept no times, a disk of whole seconds), the digest (core/FileStamp.h
// CheckStamp). A record written before digests were kept vouches by length and time alone. The
// record is written for the complete staged file before that is renamed onto the file's name (the
// rename keeps its bytes and time), and the earlier record is put back when the rename fails
// (core/RecordedCommit.h); a staged file as long as the earlier file and written within the same tick
// of the clock has its time moved past the earlier file's first. So a record never vouches for
// another file than its own. A process killed between the two leaves a record of a file that was
// never put in place, which vouches for the earlier file no more; a file copied in by hand, or over
// the earlier one, does not match its record either. Such a file is read as one with no record: its
// study is not known.

#include "core/FileStamp.h"
#include "core/ModelFiles.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class StagedFile;

struct ModelOrigin {
    std::string step;                   // the button that wrote the file, as the dialog shows it
    std::string study;                  // the study, as FixedFolderStudy spells it; empty when not known
    std::vector<std::string> subjects;  // the subject folders' names, in the file's order
    ModelAtlas atlas = ModelAtlas::Brodmann;
    int timePoints = 0;                 // of the series the causal connectivity was obtained from; 0 not known
    std::vector<std::pair<std::string, std::string>> settings;  // the step's own, by the dialog's names
    // Each subject's series as read, in the file's order, named by its path below the study (an
    // absolute path in a record written before series were kept so); empty when not known.
    std::vector<StampedFile> series;
};

// "<file>.from", beside the file.
std::filesystem::path ModelRecordPath(const std::filesystem::path& file);

// What the record beside `file` says the file came from, when it vouches for the file (see above);
// none for a file without a record, or whose record was written for another file or another file's
// bytes. A record that vouches for its file but knows no study gives an origin with an empty study.
// A record that is there but cannot be read (saved with Windows line ends or blank lines, it is read
// as the record it is; any other line no record writes, a malformed digest, a series named
// outside its study) gives none too, with the line and what cannot be read of it in `unreadable`:
// the steps refuse it (model/ModelResultOrigins.h), and none of its files is opened.
std::optional<ModelOrigin> ReadModelOrigin(const std::filesystem::path& file, std::string* unreadable = nullptr);

// Puts the complete staged model file in place with the record of `origin` beside it: the record
// written first, for the staged file, then the rename. False, with a message naming the file and the
// cause, when the record cannot be written (the file is then left as it was, and so is its record)
// or the rename fails (the earlier record is put back). The staged file is discarded on failure.
bool CommitWithRecord(StagedFile& staged, const ModelOrigin& origin, std::string& error);

// The commit that writes the record of `origin`, for the model files' writers (core/ModelFiles.h).
ModelFileCommit RecordingCommit(ModelOrigin origin);

// The record's text, for the file `file` states (its name, length, time and digest, when known).
std::string ModelRecordText(const ModelOrigin& origin, const StampedFile& file);
