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
// than the synchronous one). A result whose study is not known (no record vouches for it: written by
// hand, copied in, or left by a run killed as it replaced the file) is read as it is, and the step's
// closing message says its study is not known.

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
// both files, their studies and the steps to press.
std::string ResultsOfOneRunProblem(const std::vector<ModelResultFile>& results);

// The regression's need, run on the folder `folder` of study `study` whose subject folders are
// `subjects` (their names, in order): each causal connectivity file whose study is known holds that
// study, those subjects first, and both files are of one run. Empty when they are; otherwise the
// refusal, naming the file, its study and the step to press on the folder.
std::string CausalFilesOfTheFolderProblem(const ModelResultFile& synchronous, const ModelResultFile& asynchronous,
                                          const std::filesystem::path& folder, const std::string& study,
                                          const std::vector<std::string>& subjects);

// An activation file shown over the model: when the studies of both are known, the file was made
// from the regression coefficients `regression` holds (same study and Time Points). Empty when it
// was; otherwise the refusal, naming both files, their studies, and the analysis to press again.
std::string ActivationOfTheModelProblem(const std::filesystem::path& activationFile,
                                        const ModelResultFile& regression);

// A line for each result read whose study is not known, for the closing message; empty when every
// study is known.
std::string StudyNotKnownNote(const std::vector<ModelResultFile>& read);

// The settings "Correct" (the level as the field shows it) and "Multiple comparisons" (the correction
// box's text), as a step's record keeps them.
std::vector<std::pair<std::string, std::string>> CorrectionSettings(float correct, int correctionMethod);

// The origin of a result made from `from` (one whose study is known, else none): its study, atlas
// and Time Points, and the subjects at the file positions of `slices` (all of them when empty).
// `step` and `settings` are the new step's own.
ModelOrigin OriginMadeFrom(const ModelResultFile& from, const std::string& step,
                           const std::vector<SubjectSlice>& slices = {});
