#pragma once
// The nodal degree analysis of the Olvessa dialog ("Nodal degree"), without a widget: which directed
// connections of the causal connectivity model are significant across one group of subjects.
//
//   * the group's slices of both causal connectivity files are read, the asynchronous links merged
//     into the synchronous matrices (negated weights), and the processing library's one-sample test
//     over the group (NodalDegOneSTtest) gives the (n + 2) x (n + 2) test table;
//   * "3D": the table is narrowed to region R's in- or out-connections (InputNodalDeg /
//     OutputNodalDeg) for the view's renderers (the dialog renders it with "3D views" as the mode);
//   * "Excel": the table as one sheet of "NodalDegreeTest_<atlas>_Grp<G>.xlsx"; with group choice 0
//     instead one row per subject of the list counts (inputs or outputs, synchronous or
//     asynchronous) of its regression records, "RegressionListCounts_<atlas>_<Input|Output><Synch|
//     Asynch>.xlsx". Both in NetworkMeasureFolder(), replaced by each run.
//
// R is the leading number of "Choice of brain regions" ("5,7" is region 5), G that of "Group
// choice". Refused with a message naming the field, before anything is read or written: typed text
// other than digits, commas, semicolons and blanks; R outside 1..n (3D); G outside 1..4 in 3D and
// outside 0..4 for a workbook; a "Correct " level outside (0, 1) and a group past the model's last
// subject for a group's test; group sizes that hold no subject for group choice 0. A group's test
// reads the three model files together and refuses, before anything is written, files that are not
// of one run of the model (ModelResultOrigins.h), naming them and the step to press. A file read (the
// regression file alone for group choice 0) whose record is there but cannot be read is refused so
// too, naming the record, what cannot be read of it and the button to press again. Missing model
// files give the analysis's own texts, short ones the reader's; a library refusal its own message.

#include "core/ModelFiles.h"
#include "model/TaskActivationAnalyses.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class KVQ_Excel;
class KVQ_fMRIProcessing;

enum class NodalDegreeOutput { View3D, Workbook };

struct NodalDegreeSettings {
    ModelAtlas atlas = ModelAtlas::Brodmann;
    bool asynchronous = false;  // "Mode Choice": the renderer's sign; which list counts
    bool outputs = false;       // "Choice of nodal degree": "Output" rather than "Input"
    NodalDegreeOutput output = NodalDegreeOutput::View3D;
    float correct = 0.05f;
    int correctionMethod = 1;
    int32_t groupSizes[4] = {12, 12, 0, 0};
    std::string regions = "1";      // R
    std::string groupChoice = "1";  // G
    int views = 1;                  // "3D views", the renderer's mode
};

// What the view renders: region R's connections in the table's narrowed layout.
struct NodalDegreeRendering {
    int region = 1;
    unsigned char sign = 0;  // 0 "Synchronous", 1 "Asynchronous"
    int regions = 84;
    bool inputs = true;      // ShowInputBAEConRCasting3D, else ShowBAEConnRayCasting3D
    std::vector<float> table;
    int views = 1;
};

struct NodalDegreeOutcome {
    bool done = false;
    bool refused = false;  // a setting was refused before any file was read
    std::optional<NodalDegreeRendering> rendering;  // 3D, once the table is there
    std::filesystem::path workbook;                 // the workbook written
    // The message to show: "Outputing nodal degree excel is completed" after a workbook, followed by
    // a line for each model file read whose study is not known (ModelResultOrigins.h), or why nothing
    // was done; empty after a 3D table and after a library refusal (it said why).
    std::string message;
};

// Runs one analysis; 3D reports position 10 with its running line (the dialog reports the end
// after rendering), a workbook run shows no progress.
NodalDegreeOutcome RunNodalDegreeAnalysis(const NodalDegreeSettings& settings, KVQ_fMRIProcessing& processing,
                                          KVQ_Excel& excel, const AnalysisProgress& progress = {});

// ---- the steps, for the tests ---------------------------------------------------------------------


// The test table of group G: the merged slices of both causal connectivity files tested over the
// group. `table` gets (n + 2)^2 values, row stride n + 2.
bool NodalDegreeGroupTable(const NodalDegreeSettings& settings, int group, KVQ_fMRIProcessing& processing,
                           std::vector<float>& table, std::string& error);

// The statistics settings of the test of group G.
CORRECTPAR NodalDegreeCorrection(const NodalDegreeSettings& settings, int group);

inline constexpr const char* kNodalDegreeRunningLine = "3D visualization is running,it will take about a few minutes";
inline constexpr const char* kNodalDegreeCompletedLine = "3D visualization has been completed";
inline constexpr const char* kNodalDegreeWorkbookCompleted = "Outputing nodal degree excel is completed";
