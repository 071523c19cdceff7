#pragma once
// Which study each of the model's results came from, for the steps that read another step's
// results without the person choosing the file (the regression reads both causal connectivity
// files; the task analyses, the nodal degree and the activation display read the regression file
// beside them). Each result's record (core/ModelResultRecord.h) says what it came from; a step
// reads results of one run of the model together, and the regression, run on a folder, only the
// causal connectivity of that folder's study. Otherwise it refuses before it writes anything,
// naming the file, the study it came from and the step to press again.
//
// "One run" is what the steps themselves allow: one study, one atlas, one Time Points, and the
// subjects of a result made from another in the order of that other's first subjects (the
// regression may take the first subjects of the causal files, and of an asynchronous file longer
// than the synchronous one), each made from the same series: the same path below the study folder
// and the same bytes (core/ModelResultRecord.h). So a study reached through another spelling, a
// link, or a data root moved or copied with `cp -a` runs on its own results, and one copied without
// its times too (the digests say the bytes are the same); a study whose series were made again
// between two steps gives results of two runs, whether or not the new series kept the old time. A
// result whose study is not known (no record vouches for it: written by hand, copied in, or left by a
// run killed as it replaced the file) is read as it is, and the step's closing message says its
// study is not known; a result made from it knows no study either. A result whose record names no
// series (written before records named them) is read as of the run of its study, and the closing
// message says its series are not known.
//
// A result whose record is there but cannot be read is refused, naming the record, what cannot be read
// of it and the step to press again (which writes it anew): what it would say is not known, and no
// note of a study not known stands for it.
//
// A refusal offers the way on that runs: the steps, in the order they run, that make the others one
// run with a result whose series are still in place (a causal step pressed again then the regression,
// not a regression that would be refused next).

#include "core/ModelFiles.h"
#include "core/ModelResultRecord.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class ModelResult { Synchronous, Asynchronous, Regression };

// A result file of the model with what its record says it came from.
struct ModelResultFile {
    ModelResult result = ModelResult::Regression;
    ModelAtlas atlas = ModelAtlas::Brodmann;
    std::filesystem::path file;
    std::optional<ModelOrigin> origin;  // none when its study is not known
    std::string recordUnreadable;       // why its record, there, cannot be read; empty when it was or is none
};

// The atlas's result file of that kind, with its record read.
ModelResultFile ReadModelResult(ModelAtlas atlas, ModelResult result);

// The model's three results of the atlas, in the order they are made from each other: the
// regression, the synchronous and the asynchronous causal connectivity.
std::vector<ModelResultFile> ReadModelResults(ModelAtlas atlas);

// The button that makes a result, as the dialog shows it, with the radio buttons it needs checked:
// "\"Obtain  Causal Connectivity\" with \"BA\" and \"Asynchronous\" checked".
std::string StepThatMakes(ModelResult result, ModelAtlas atlas);

// Empty when the results whose study is known are of one run (see above); otherwise the refusal of
// the first two that are not, in the order given (each result is made from those after it), naming
// both files, their studies (and the series that differ) and the steps to press.
std::string ResultsOfOneRunProblem(const std::vector<ModelResultFile>& results);

// The regression's need, run on the folder `folder` of study `study` whose subject folders are
// `subjects` (their names, in order) holding the series `series` now (each stamped without its digest
// and named by its path below `folder`; none for a subject without one: the run names it): each
// causal connectivity file whose study is known holds that study, those subjects first, made from
// those series where it names them (the same path below the study, and the file there now the one
// it states: core/FileStamp.h CheckStamp), and both files are of one run. Empty when they are;
// otherwise the refusal, naming the first file not of the folder, its study (or the series it was
// made from and the one there now) and the steps to press on the folder.
std::string CausalFilesOfTheFolderProblem(const ModelResultFile& synchronous, const ModelResultFile& asynchronous,
                                          const std::filesystem::path& folder, const std::string& study,
                                          const std::vector<std::string>& subjects,
                                          const std::vector<std::optional<StampedFile>>& series = {});

// An activation file shown over the model: when the studies of both are known, the file was made
// from the regression coefficients `regression` holds (same study and Time Points, each subject it
// took of the series the regression read of it where both name them). Empty when it was; otherwise
// the refusal, naming both files, their studies, and the analysis to press again.
std::string ActivationOfTheModelProblem(const std::filesystem::path& activationFile,
                                        const ModelResultFile& regression);

// A line for each result read whose study is not known, or whose series are not known, for the
// closing message; empty when both are known of every result.
std::string StudyNotKnownNote(const std::vector<ModelResultFile>& read);

// The note of a step that made `made` from `read`: StudyNotKnownNote, and when a study read is not
// known, that the study of `made` is not known either.
std::string MadeFromNote(const std::vector<ModelResultFile>& read, const std::filesystem::path& made);

// The note of the activation display: the activation file and the atlas's three results, read as
// StudyNotKnownNote reads them.
std::string ActivationStudyNote(const std::filesystem::path& activationFile, ModelAtlas atlas);

// The settings "Correct" (the level as the field shows it) and "Multiple comparisons" (the correction
// box's text), as a step's record keeps them.
std::vector<std::pair<std::string, std::string>> CorrectionSettings(float correct, int correctionMethod);

// The origin of a result made from `from` (one whose study is known, else none): its study, atlas
// and Time Points, and the subjects and their series at the file positions of `slices` (all of them
// when empty).
// `step` and `settings` are the new step's own.
ModelOrigin OriginMadeFrom(const ModelResultFile& from, const std::string& step,
                           const std::vector<SubjectSlice>& slices = {});
