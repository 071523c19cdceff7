#pragma once
// The one table of the result workbooks' names: each command that writes a result workbook names
// it after itself, in the study folder it was started on.

#include <string>

// The network dialog's button "Centrality(Voxel)", which writes a workbook of its own.
inline constexpr int kCentralityVoxelButton = 1081;

// The workbook each command writes, by command id (or kCentralityVoxelButton); empty for an id that
// writes none.
std::string ResultWorkbookName(int commandId);
