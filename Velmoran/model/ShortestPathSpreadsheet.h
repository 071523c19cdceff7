#pragma once
// "Shortest Path(SP)" with the output "Excel", without widgets: for every subject of the model
// files, the task activation of the regions of "Choice of brain regions" (the task signal file of
// the task mode), the subject's effective-connectivity table of the activated regions, and the
// length of the shortest directed path between the two regions of "Brain regions of SP" in the
// column of the path's last region of the subject's row (every other column 0). One workbook per
// run: "<data root>/WorkSpace/NetworkMeasures/ShortestPath_<BA|AAL>_<a>-<b>.xlsx", sheet "Regions",
// row "Subject <k>".

#include "model/ActivationModel.h"

#include <filesystem>
#include <functional>
#include <string>

class KVQ_DTIProcessing;
class KVQ_Excel;
class KVQ_fMRIProcessing;

std::filesystem::path ShortestPathWorkbook(ModelAtlas atlas, int firstRegion, int lastRegion);

// Texts of the run.
inline constexpr const char* kModelFileNotOpened = "File could not be opened";
inline constexpr const char* kTaskFileNotOpened = "opening the task signal file failed";
inline constexpr const char* kSpreadsheetRunning = "Procedure is running,it will take about a few minutes";
inline constexpr const char* kSpreadsheetCompleted = "Output the shortest path has been completed";

// The regions of "Choice of brain regions" by the task analyses' comma-list rule (multiple modes:
// three lists separated by semicolons), each number - 1. Refuses, with a text saying why, an entry
// without digits, a number outside 1 .. n, more than 200 regions (50 in one mode).
bool ParseTaskRegions(const std::string& text, int n, MASKPAR& single, std::string& error);
bool ParseTaskRegions(const std::string& text, int n, MULTITASKBRPAR& multiple, std::string& error);

struct ShortestPathRows {
    int subjects = 0;               // rows written
    std::vector<float> lengths;     // each subject's path length (10000: no path)
    std::filesystem::path workbook;  // where the rows are written
};

// Why the typed texts ("Choice of brain regions", "Brain regions of SP") can give no rows, found
// without reading a file; empty when they will do.
std::string ShortestPathSettingsProblem(const ModelAnalysisSettings& settings);

// The run, after the progress window was shown. False with `error` when a model or task file does
// not open (the program's own texts), the model files are not of one run (ModelResultOrigins.h), a
// model file is short or damaged, a text is refused, the files hold
// no subject, or the workbook could not be written (empty `error`: a library's message said why).
// `subjectDone` (may be empty) hears each subject as it is done.
bool RunShortestPathRows(const ModelAnalysisSettings& settings, KVQ_fMRIProcessing& processing,
                         KVQ_DTIProcessing& dti, KVQ_Excel& excel, ShortestPathRows& rows, std::string& error,
                         const std::function<void(int subject, int subjects)>& subjectDone = {});
