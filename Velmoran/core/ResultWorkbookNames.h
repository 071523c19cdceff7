#pragma once
// The one table of the result workbooks' names: each command that writes a result workbook names
// it after itself, in the study folder it was started on. Workbooks that no study folder places
// (the graph measures, the model's nodal degree analysis) go to one folder under the data root.

#include "core/ModelFiles.h"

#include <filesystem>
#include <string>

// The network dialog's button "Centrality(Voxel)", which writes a workbook of its own.
inline constexpr int kCentralityVoxelButton = 1081;

// The workbook each command writes, by command id (or kCentralityVoxelButton); empty for an id that
// writes none.
std::string ResultWorkbookName(int commandId);

// "<data root>/WorkSpace/NetworkMeasures": the folder of the workbooks no study folder places.
std::filesystem::path NetworkMeasureFolder();

// A run's closing line and where its workbook was written: "<completed>. The workbook is <path>".
std::string WorkbookWrittenMessage(const std::string& completed, const std::filesystem::path& workbook);

// The model dialog's "Nodal degree" workbooks: the test table of group 1..4
// ("NodalDegreeTest_BA_Grp1.xlsx"), and for group choice 0 the regression list counts of every
// subject ("RegressionListCounts_BA_InputSynch.xlsx": inputs or outputs, synchronous or asynchronous).
std::string NodalDegreeTestWorkbookName(ModelAtlas atlas, int group);
std::string RegressionListCountsWorkbookName(ModelAtlas atlas, bool outputs, bool asynchronous);
