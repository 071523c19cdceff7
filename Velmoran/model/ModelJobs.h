#pragma once
// The two jobs that build the model's files for a study folder (one folder per subject, in subject
// order: core/StudyFolders.h), without a widget: they run on a job's thread with the settings copied
// from the Olvessa dialog when it was pressed.
//
//   causal connectivity: for every subject, the regions of its label volume ("WBA..." for the
//     Brodmann atlas, "WAA..." for AAL) and the causal connectivity matrix of its series ("W4D...")
//     of the chosen kind; one block per subject in "D:\ZQV\CausalConnectivity\...CConn.dat".
//   regression coefficients: both causal connectivity files of the atlas are read whole, every
//     subject's input and output region lists made in one call, then for every subject the
//     regression of its region series on those lists (MLREGParMethodOne); one block per subject in
//     "D:\ZQV\RegressCoefficient\...RegressMatrix.dat".
//
// Each file is written with its record beside it (core/ModelResultRecord.h): the study the run read
// (a fixed folder of the data root as "<folder> from <the study written into it>"), its subjects in
// order, the atlas, the Time Points (the regression: those of the causal connectivity it read), each
// subject's series as read (its path below the study, stamped with its digest just before it is read)
// and the step's own settings. The regression reads the causal connectivity of the series now in the
// folder it is run on, however the folder is reached (model/ModelResultOrigins.h): a causal file of
// another study, or whose first subjects are not the folder's, or made from series the folder no
// longer holds as they were read, or the two files of other Time Points, are refused before anything
// is written, naming the file, what it was made from and the steps to press; a causal file whose
// study is not known is read as it is, the regression's closing message says so, and the
// regression's own study is not known either.
//
// A failure stops the whole run: a skipped subject would move every later one into another's place
// in the group slices. The model file then stays exactly as it was (ModelFiles.h writes through a
// temporary file), and `failure` names the subject and the fault. Failures: no subject folder; a
// subject folder lacking its label volume or series; an image that cannot be read; a series with
// fewer volumes than "Time Points"; a regression series not float32; more subject folders than the
// causal connectivity files hold; causal connectivity files of another study or run (above); a record
// that cannot be written; the processing library refusing a subject or busy with another job. A run
// asked to stop ends with no failure named: the stop is no fault of the subject it reached.
//
// Each image is read for its subject and released before the next, so a run holds one subject.

#include "core/ModelFiles.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <string>

class KVQ_fMRIProcessing;

// What the dialog's controls say when a job is pressed.
struct ModelJobSettings {
    std::filesystem::path study;  // the folder of subject folders
    ModelAtlas atlas = ModelAtlas::Brodmann;
    CausalKind kind = CausalKind::Synchronous;
    int timePoints = 230;       // "Time Points": volumes of each series the causal connectivity reads
    float correct = 0.05f;      // the alpha beside "Correct "
    int correctionMethod = 1;   // 0 Bonferroni, 1 FDR, 2 none
};

// Where a run reports, on its own thread: the number of subjects, then each subject's beginning and
// end (0-based). Any may be empty.
struct ModelJobReports {
    std::function<void(int subjects)> started;
    std::function<void(int subject)> subjectBegins;
    std::function<void(int subject)> subjectDone;
};

// Settings the run could never use, refused before the job starts and before any image is read in
// full (the series' headers are read): "Time Points" below the volumes a correlation needs
// (kMinCorrelationTimePoints) or above the shortest subject series (the causal connectivity; the
// refusal names the subject, says how long its series is and the range that runs), and a
// "Correct " level outside (0, 1) (the regression, whose encoding tests with it). Empty when the
// settings will do; a study the run cannot read at all is left to the run, which says why.
std::string ModelJobSettingsProblem(const ModelJobSettings& settings, bool causalConnectivity);

// The runs. True when the file was written; otherwise `failure` says why and the file is as it was.
// The run holds `processing` for itself (TavelonJobLease) from its start to its end.
bool RunCausalConnectivityJob(const ModelJobSettings& settings, KVQ_fMRIProcessing& processing,
                              const ModelJobReports& reports, std::string& failure);
// The regression also gets, in `note`, a line for each causal connectivity file whose study is not
// known (core/ModelResultRecord.h), for its closing message.
bool RunRegressionCoefficientJob(const ModelJobSettings& settings, KVQ_fMRIProcessing& processing,
                                 const ModelJobReports& reports, std::string& failure, std::string* note = nullptr);

// The texts that close a run. "D:\" is shown as the data root.
QString CausalConnectivityCompletedCaption(CausalKind kind);
QString CausalConnectivityCompletedMessage(CausalKind kind);
// The regression's, followed by its note.
QString RegressionCoefficientCompletedMessage(const std::string& note = {});
// The step line and the message of a run that stopped.
QString ModelJobStoppedCaption(const std::string& failure);
QString ModelJobStoppedMessage(const std::filesystem::path& file, const std::string& failure);
