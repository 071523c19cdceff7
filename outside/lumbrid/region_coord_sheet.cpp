/*
 * Converts region centres to a sheet and back. The parser reads down from the second row until the
 * region cell is empty, and files each centre under its region number, so row order does not
 * matter. Two vectors grow together, one for the centres and one for which numbers have been seen;
 * the second catches repeats during the reading and gaps after it. The Name column is written but
 * not read back.
 */
#include "lumbrid/region_coord_sheet.h"

#include <cmath>
#include <limits>

#include "lumbrid/workbook_error.h"

namespace {

constexpr int32_t kRegionColumn = 0;
constexpr int32_t kFirstCoordColumn = 1;
// Far more regions than any atlas has; a larger number is a damaged sheet, not an atlas.
constexpr int kMaxRegionNumber = 32767;

// Both bounds are inclusive, and they are what lets the callers narrow the result to int or
// int16_t without loss. 12.5 is refused because its floor is 12, NaN because it never equals its
// own floor, and infinity by the range test.
double WholeNumberAt(const SheetCells& cells, int32_t row, int32_t column, double low, double high,
                     const std::string& what, const std::string& source) {
    auto value = cells.NumberAt(row, column);
    const std::string where = "cell " + CellReference(row, column) + " (" + what + ") of " + source;
    if (!value) {
        bool empty = cells.At(row, column).kind == WorkbookCell::Kind::Empty;
        throw WorkbookError("The " + where + (empty ? " is empty" : " does not hold a number"));
    }
    if (*value != std::floor(*value) || *value < low || *value > high)
        throw WorkbookError("The " + where + " holds " + std::to_string(*value) + ", not a whole number from " +
                            std::to_string(static_cast<long>(low)) + " to " + std::to_string(static_cast<long>(high)));
    return *value;
}

}  // namespace

WorkbookSheet MakeRegionCoordSheet(const std::string& sheetName, const std::vector<RegionCentre>& regions) {
    WorkbookSheet sheet{sheetName, {}};
    sheet.rows.push_back({WorkbookCell::Text("Region"), WorkbookCell::Text("x"), WorkbookCell::Text("y"),
                          WorkbookCell::Text("z"), WorkbookCell::Text("Name")});
    for (const RegionCentre& region : regions)
        sheet.rows.push_back({WorkbookCell::Number(region.region), WorkbookCell::Number(region.centre.x),
                              WorkbookCell::Number(region.centre.y), WorkbookCell::Number(region.centre.z),
                              WorkbookCell::Text(region.name)});
    return sheet;
}

std::vector<BACOORdPAR> ParseRegionCoordSheet(const SheetCells& cells, const std::string& source) {
    // Slot 0 is there from the start, so a region number is used directly as an index, and a size
    // still 1 after the loop means that no row was read.
    std::vector<BACOORdPAR> centres(1);
    std::vector<bool> seen(1, false);
    // Only an empty cell ends the table; text in the region column goes on to WholeNumberAt and
    // throws.
    for (int32_t row = 1; cells.At(row, kRegionColumn).kind != WorkbookCell::Kind::Empty; ++row) {
        int region = static_cast<int>(WholeNumberAt(cells, row, kRegionColumn, 1, kMaxRegionNumber, "region number", source));
        // With rows numbered 3, 1, 2 the first one grows both vectors to size 4, and slots 1 and 2
        // stay unseen until their rows come.
        if (static_cast<size_t>(region) >= centres.size()) {
            centres.resize(region + 1);
            seen.resize(region + 1, false);
        }
        if (seen[region])
            throw WorkbookError("Region " + std::to_string(region) + " appears twice in " + source + " (again in row " +
                                std::to_string(row + 1) + ")");
        seen[region] = true;
        int16_t xyz[3];
        static const char* kAxes[3] = {"x", "y", "z"};
        for (int axis = 0; axis < 3; ++axis)
            xyz[axis] = static_cast<int16_t>(WholeNumberAt(cells, row, kFirstCoordColumn + axis,
                                                           std::numeric_limits<int16_t>::min(),
                                                           std::numeric_limits<int16_t>::max(),
                                                           std::string(kAxes[axis]) + " of region " + std::to_string(region),
                                                           source));
        centres[region] = {xyz[0], xyz[1], xyz[2]};
    }
    if (centres.size() == 1) throw WorkbookError(source + " lists no region (no region number in cell A2)");
    // The highest number read sets the expected count: regions 1 and 3 give size 4, and the loop
    // stops at 2 as missing from 1..3.
    for (size_t region = 1; region < seen.size(); ++region)
        if (!seen[region])
            throw WorkbookError(source + " has no row for region " + std::to_string(region) + " of 1.." +
                                std::to_string(seen.size() - 1));
    return centres;
}
