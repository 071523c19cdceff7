#pragma once
// Data roots for the analyses that read the model back. Two kinds of model are made once per test
// process and only read:
//   * BuiltModelFolder(): the model the two jobs build from the shared three-subject study
//     (tests/model/model_study.h), Brodmann atlas;
//   * SyntheticModelFolder(): model files written by testdata/model/model_analysis_reference.py,
//     29 Brodmann subjects and 3 AAL subjects, every record of subject s with the initial value s.
// A test gets a fresh data root of its own that links the model folders it wants, the task signal
// files and the render templates of the prepared data root; what the analyses write goes to the
// test's own root.

#include <filesystem>
#include <initializer_list>
#include <string>

inline constexpr int kSyntheticBASubjects = 29;
inline constexpr int kSyntheticAALSubjects = 3;

// Each holds ZQV/CausalConnectivity and ZQV/RegressCoefficient; empty after a failure, which
// ModelFolderProblem() then tells.
const std::filesystem::path& BuiltModelFolder();
const std::filesystem::path& SyntheticModelFolder();
std::string ModelFolderProblem();

// What a test's data root links from the model folder (or leaves out).
enum class RootPart { Causal, Regression, Task, RenderTemplate /* and the region-centre workbooks */ };

// Makes `root` hold links to the parts of `model` (Task and RenderTemplate come from the prepared
// data root whatever `model` is). Every part but those listed in `without`.
void LinkDataRoot(const std::filesystem::path& root, const std::filesystem::path& model,
                  std::initializer_list<RootPart> without = {});

// The lines a closing message adds for model files read that have no record of their study (the
// synthetic model's, written by a script).
std::string StudyNotKnownLines(std::initializer_list<std::filesystem::path> files);
// The line after them of a file made from one of them: its study is not known either.
std::string NotKnownEitherLine(const std::filesystem::path& made);

// Runs testdata/model/model_analysis_reference.py with these arguments; its output, and its exit
// status in `status`.
std::string RunAnalysisReference(const std::string& arguments, int& status);
