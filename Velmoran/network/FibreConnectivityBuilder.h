#pragma once
// BuildFibreConnectivity: the "BA Connection" job of the network dialog, without widgets. It tracks
// the fibres of every subject folder below a study folder and writes the structural connectivity
// files of one DTI mode into <data root>/WorkSpace/Template (core/StructuralConnectivityFiles.h
// describes them):
//
//   mode 0  "BAConn.dat" (84 x 84 int32 fibre counts) and "BAEuclDist.dat" (84 x 84 float32 mm
//           between region centroids), one record per subject;
//   mode 1  "AALConn.dat" (116 x 116 int32 fibre counts);
//   mode 2  BA<k>Conn.dat (m x m int32 counts between the m voxels of Brodmann area k) and
//           BA<k>Pixels.dat (the subject count, then each subject's m), k = 1..84;
//   mode 3  BA<k>EulerDist.dat (m x m float32 mm between the voxels of area k), k = 78..84.
//
// Subjects come in the order their folders' names read (ListSubjectFolders). In each subject folder, listed by
// name, a file is the FA image when its full path has "F", "A" at the sixth and fifth characters
// from the end (…FA.nii), the direction image with "_", "0" (…_0.nii), the label image with "s", "k"
// (…Mask.nii; mode 1 "a", "l": …aal.nii); case-sensitive, the last match in the listing wins. Mode 3
// needs only the label image.
//
// Before anything is tracked or written every subject's inputs are found and checked: the label
// image is read (then released) and must hold whole-number labels; FA (one volume) and directions
// (three volumes, or the six-volume tensor) must lie on its grid. A subject that fails stops the job
// with a message naming the subject folder and the file; nothing is written. Labels above the mode's
// region count are no region.
//
// Every file is written under a temporary name beside its final one and renamed onto it only when
// the whole mode has been written, so a failure (a file that cannot be created or written, a
// tracking that fails) leaves the earlier files as they were and no partial file.
//
// Progress: 5 at the start, then (i + 1) x 95 / N + 5 after subject i in modes 0-2 (mode 2 tracks
// each subject once and writes all 84 areas of it, so its bar rises once from 5 to 100); in mode 3,
// whose loop runs area by area, (i + 1) x 95 x k / (N x 84) + 5 after subject i of area k, the bar
// starting again at 5 for each area. After each step the time it took (a steady clock, fractional
// minutes) times the steps left gives the estimate in minutes: N - 1 - i steps left in modes 0-2,
// (84 - k) x N + (N - 1 - i) in mode 3.

#include "velmoran_common/message_sink.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

class KVQ_DTIProcessing;
class KVQ_fMRIProcessing;

// Where the job reports. Every function may be empty; all are called on the job's thread.
struct FibreBuildReports {
    std::function<void(int position)> progress;
    // The remaining time is being calculated again (the start of the job, or of an area in mode 3).
    std::function<void()> calculating;
    std::function<void(float minutes)> estimate;
    // The step line: the finish text of the mode.
    std::function<void(const std::string& caption)> caption;
    MessageSink* messages = nullptr;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

enum class FibreBuildOutcome {
    Finished,     // the mode's files were written
    UnknownMode,  // a mode other than 0-3: nothing was written
    Failed,       // stopped after a message; the files are as they were before
};

// The modes the dialog's "DTI mode choice" field lists (0=BAMask, 1=AALMask, 2=LocalBA, 3=EurlaDist).
// False, with a refusal naming the field, for any other.
bool CheckDtiMode(int mode, std::string& error);

// One subject's inputs as the character tests find them (empty: none found).
struct FibreSubjectFiles {
    std::filesystem::path fa, vectors, labels;
};
FibreSubjectFiles FindFibreSubjectFiles(const std::filesystem::path& subjectFolder, int mode);

// The job. The caller holds both library objects for the run (they are used from this thread only).
FibreBuildOutcome BuildFibreConnectivity(int mode, const std::filesystem::path& studyFolder, KVQ_DTIProcessing& dti,
                                         KVQ_fMRIProcessing& processing, const FibreBuildReports& reports);

// The texts of the job.
inline const char* const kFibreRunningCaption = "Procedure is running, please waiting ....";
inline const char* const kFibreConnFinished = "Output BAConn files finish";
inline const char* const kFibreLocalFinished = "Output LocalBAConn files finish";
inline const char* const kFibreEulerFinished = "Output Euler distance files finish";
inline const char* const kCreatingConnFailed = " Creating ZScores file is failure";
inline const char* const kCreatingDistFailed = " Creating EuclDist file is failure";
inline const char* const kCreatingPixelsFailed = " Creating BAFilePixels file is failure";
