#pragma once
// The task activation analyses of the Olvessa dialog ("Single subject", "Single group", "Two
// groups(Post hoc)"), without a widget: which regions a task paradigm activates in the model of one
// subject, of one group, or in the comparison of two groups. Each reads the subjects' regression
// records from the atlas's regression matrix file, the chosen regions from the dialog's text, the
// paradigm from a task signal file, hands them to the processing library and stores its n
// activation records (ACTIVEPAR) as one activation file in "D:\ZQV\Activation":
//
//   <"BA" | "AAL"><regions as typed><"Sub" + subject | "Grp" + group | "Trp" + pair>
//   <"ActivationFile.dat" | "MultiTaskActivFile.dat">      e.g. BA1,5Sub3ActivationFile.dat
//
// The regions: single mode one comma list ("3,7,12"), multiple modes three lists separated by
// semicolons ("3,7;12;20,21", the third list taking commas only), each number stored as number - 1.
// The subjects: subject s alone; group g's slice of the file (groups in file order); for two groups
// the first group's subjects followed by the second's, for the six ascending pairs "1,2" .. "3,4".
//
// Input the analysis refuses, with a message naming the field, before anything is read or written:
// a "Correct " level outside (0, 1); typed text other than digits, commas, semicolons and blanks (it
// becomes part of a file name); entries without digits, region numbers outside 1..n, no region at
// all, more than 200 regions (50 in one mode); an activation file name past the 255 bytes a file
// name may have; subject 0 or past the model's last subject, a group text other than "1".."4", a
// pair text other than the six pairs, a chosen group of no subject or past the model's last subject
// (measured from the regression file's length; the refusal says how many subjects it holds). A model or
// task file that is missing or too short gives the reader's text; a library refusal its own
// message. The three model files must be of one run of the model (ModelResultOrigins.h): otherwise
// the analysis refuses, naming the file, its study and the step to press. In every such case no
// activation file is written, and an earlier one stays as it was; the file is written whole (through
// a temporary file) only after the library's result is there, with its record beside it
// (core/ModelResultRecord.h: the regression's study, the subjects taken, the analysis's settings). A
// regression file whose study is not known is read as it is, and the message says so.
//
// Runs on the window thread to completion, as the dialog's buttons do; the processing library
// refuses (busy) while a model job holds it.

#include "core/ModelFiles.h"
#include "tavelon/tavelon_records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class KVQ_fMRIProcessing;

enum class TaskAnalysis { SingleSubject, SingleGroup, TwoGroups };
enum class TaskMode { Single, Multiple };

// What the dialog's controls say when an analysis button is pressed.
struct TaskAnalysisSettings {
    TaskAnalysis analysis = TaskAnalysis::SingleSubject;
    ModelAtlas atlas = ModelAtlas::Brodmann;
    TaskMode mode = TaskMode::Single;
    float correct = 0.05f;      // the alpha beside "Correct "
    int correctionMethod = 1;   // 0 Bonferroni, 1 FDR, 2 none
    int32_t groupSizes[4] = {12, 12, 0, 0};
    std::string regions = "1";      // "Choice of brain regions", as typed
    std::string groupChoice = "1";  // "Group choice", as typed
    int subject = 0;                // "Choice of subject"
};

// The progress window's position and remaining-time line (may be empty).
using AnalysisProgress = std::function<void(int position, const std::string& line)>;

struct TaskAnalysisOutcome {
    bool written = false;
    bool refused = false;        // a setting was refused before any file was read
    std::filesystem::path file;  // the activation file, once its name is known
    // The message to show: the completion message, or why nothing was written. Empty when the
    // processing library refused and has shown its own message.
    std::string message;
};

// Runs one analysis: position 10 with "Procedure is running,it will take about a few minutes",
// then, once the file is written, the completion line at position 100.
TaskAnalysisOutcome RunTaskActivationAnalysis(const TaskAnalysisSettings& settings, KVQ_fMRIProcessing& processing,
                                              const AnalysisProgress& progress = {});

// ---- the steps, for the tests ---------------------------------------------------------------------

// The entries of a region text as the dialog has always split it: commas end an entry (a trailing
// comma starts none after it); in three-list mode a semicolon also ends the entry and moves to the
// next list, except in the third list, where it is an ordinary character ("20;21" is one entry).
std::vector<std::string> SplitCommaList(const std::string& text);
void SplitThreeLists(const std::string& text, std::vector<std::string> lists[3]);
// The entry's number: a decimal integer after leading blanks, up to the first other character;
// false when the entry holds no digit there.
bool EntryNumber(const std::string& entry, long& number);

// Refuses typed text with characters other than digits, commas, semicolons and blanks; the message
// names the field.
bool CheckTypedField(const std::string& text, const std::string& field, std::string& error);

// The region lists of the two modes, as 0-based indexes, checked against 1..n and the capacities.
bool ParseSingleModeRegions(const std::string& text, int regions, MASKPAR& mask, std::string& error);
bool ParseMultipleModeRegions(const std::string& text, int regions, MULTITASKBRPAR& lists, std::string& error);

// Refuses a "Correct " level outside (0, 1) (NaN among them), naming the field.
bool CheckCorrectionLevel(float level, std::string& error);

// The subjects the atlas's regression file holds, from its length (the file is not opened); -1 when
// it cannot be measured.
int MeasuredStudySubjects(ModelAtlas atlas);
// " The model files hold 2 subjects (1 to 2)." for a refusal; empty for -1.
std::string StudyHolds(int subjects);
// Refuses group 1..4 whose subjects (counted in file order from the four sizes) end past the
// study's `subjects`, naming the group's size field and saying what the study holds. Other group
// numbers, negative sizes and a study of -1 (not measured) pass: they are refused where the group
// is taken or the file is read.
bool CheckGroupInStudy(const int32_t groupSizes[4], int group, int subjects, std::string& error);

// The subjects of the analysis in the order the library takes them, and, for the group analyses,
// the current group (single group) or the two listed groups (two groups) put into `correct`.
bool TaskAnalysisSlices(const TaskAnalysisSettings& settings, std::vector<SubjectSlice>& slices,
                        CORRECTPAR& correct, std::string& error);

// Reads the slices' records of a regression matrix file one after another.
bool ReadRegressionSlices(const std::filesystem::path& file, int regions, const std::vector<SubjectSlice>& slices,
                          std::vector<MLREGPAR>& records, std::string& error);

// The statistics settings of an analysis before the group choice: methods and alphas from the
// dialog, the region count, the four group sizes.
CORRECTPAR TaskAnalysisCorrection(const TaskAnalysisSettings& settings);

// "BA1,5Sub3ActivationFile.dat" and its place under the data root.
std::string ActivationFileName(const TaskAnalysisSettings& settings);
std::filesystem::path ActivationFilePath(const TaskAnalysisSettings& settings);

// The line the progress window shows at the end, and the message after it.
std::string TaskAnalysisCompletedLine(TaskAnalysis analysis, TaskMode mode);
std::string TaskAnalysisCompletedMessage(const TaskAnalysisSettings& settings);

inline constexpr const char* kAnalysisRunningLine = "Procedure is running,it will take about a few minutes";
