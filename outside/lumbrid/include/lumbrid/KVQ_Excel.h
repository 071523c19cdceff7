#pragma once
// The spreadsheet library object: reads the region-centre workbook for the network renderers.
// Writing and reading the cells of any workbook are the free functions of xlsx_writer.h and
// xlsx_reader.h, on which the result-workbook operations of the analyses build.
//
// One object serves one thread at a time (each job takes its own, or the object of the document on
// the user-interface thread).

#include <filesystem>
#include <vector>

#include "velmoran_common/records.h"

// The arrays handed out hold at least this many elements (element 0 and the region numbers 1..120
// of the colour table), so a renderer indexing any region it can colour never reads past the end.
// Elements that the workbook does not cover are (0, 0, 0).
inline constexpr int kRegionCoordMinimumEntries = 121;

class KVQ_Excel {
public:
    KVQ_Excel();
    ~KVQ_Excel();
    KVQ_Excel(const KVQ_Excel&) = delete;
    KVQ_Excel& operator=(const KVQ_Excel&) = delete;

    // The Brodmann-area region centres of the workbook's "BA" sheet: element r (1..84) is region r's
    // centre as voxel indexes (x, y, z) of the template grid; element 0 is not used. The workbook is
    // read anew on every call, so every call hands back the workbook's centres even where a caller
    // overwrote elements of the array an earlier call returned. The array belongs to this object and
    // stays valid until the next ReadBACoordExcel or ReadAALCoordExcel call or the object's end;
    // callers may write into it. A workbook that is missing, unreadable or lacks a region's cells
    // throws WorkbookError (with a message naming the file and cell) and leaves no array.
    BACOORdPAR* ReadBACoordExcel(std::filesystem::path path);

    // The same for the 116 AAL regions of the workbook's "AAL" sheet.
    BACOORdPAR* ReadAALCoordExcel(std::filesystem::path path);

    // The number of regions the last successful read found in its sheet (84 for "BA", 116 for
    // "AAL" in the data root's workbook); 0 before any read or after a failed one.
    int RegionCoordCount() const { return m_regionCount; }

private:
    BACOORdPAR* ReadRegionCoords(const std::filesystem::path& path, const char* sheetName);

    std::vector<BACOORdPAR> m_regionCoords;
    int m_regionCount = 0;
};
