#pragma once
// What Cov Out wrote into a subject's output folder of DetrendCoved, in a small text file beside its
// residuals: "<output folder>/velmoran-covout.wrote". Cov Out names each residual "C" + the detrended
// volume's name, so the residuals of volumes since renamed ("CDswrfMQ0123-0005-*-*-01.nii" beside a
// new "CDswr_*") lie under names this run does not write again; beside the new ones, 3D to 4D would
// read them as a second series. The record says which files were Cov Out's, by their names, so it
// removes those and never a file it did not write (a person's "CDsmine_001.nii" in the same folder), nor
// another name of one it did (a hard link "mycopy.nii" made beside "CDswr_001.nii").
//
// The record is a record of stamped files (core/StampedFileRecord.h) under its own first line, with
// "wrote:" lines only:
//
//   Velmoran Cov Out record
//   wrote: 142472<TAB>1718035013.417885931<TAB>CDswr_001.nii    each residual written (both files
//                                                                 of a pair)
//
// A file is stated by its length and time; where its time has no part below the second (a disk that
// keeps whole seconds), with the digest of its bytes too (core/FileStamp.h). An earlier residual is
// taken as Cov Out's only while it is the file the record states (CheckStamp); one written over since
// is no longer known as its own and stays, as does everything in a record that cannot be read.
//
// The record is written before the residuals' renames (core/RecordedCommit.h), stating them and the
// earlier residuals still to be removed, and written again once they are: a run cut off between the
// two leaves a record by which the next run still knows every file of its own.

#include "core/SubjectOutputs.h"

#include <filesystem>
#include <string>
#include <vector>

// The record's first line, which tells it from Detrend's (core/DetrendRecord.h).
inline constexpr const char* kCovOutRecordFirstLine = "Velmoran Cov Out record";

// "<output folder>/velmoran-covout.wrote".
std::filesystem::path CovOutRecordPath(const std::filesystem::path& outputFolder);

// Cov Out's earlier outputs in `outputFolder` by its record there: the files it states that are
// still the files it wrote, except `writtenAgain` (their names, which this run writes anew). None
// when there is no record or it cannot be read.
std::vector<std::filesystem::path> CovOutEarlierOutputs(const std::filesystem::path& outputFolder,
                                                        const std::vector<std::string>& writtenAgain);

// Puts a subject's staged residuals in place with the record beside them, removing at the commit the
// earlier outputs `earlier` (CovOutEarlierOutputs) as well as the numbering `outputs` was made with.
// False, with why in `error`, when the residuals or the record could not be put in place.
bool CommitCovOutResiduals(const std::filesystem::path& outputFolder, SubjectOutputs& outputs,
                           const std::vector<std::filesystem::path>& earlier, std::string& error);
