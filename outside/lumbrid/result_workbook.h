#pragma once
// The workbook one batch run writes its results into. A run names the file and its subjects once;
// then every result call adds to the cells kept here, and the whole workbook is written anew
// (atomically: the file on disk is always a complete workbook, never half of one) when it is due:
// after every result by default, or, with a write interval, when the interval has passed since the
// start or the last write, the results in between waiting here until the next write or Flush. A
// stopped run leaves the workbook of its last write.
//
// Two layouts, one per kind of result (and a plain number table, see SetTableSheet):
//   * the region table, sheet "Regions": row 1 is "Subject", "Region 1" .. "Region n"; the result
//     of the subject at position r (from 0) fills row r + 2, its name in column A.
//   * one sheet per subject: each call adds the next subject's sheet, named after the subject (a
//     sheet name holds at most 31 characters and none of []:*?/\ ; names are cut, cleaned and made
//     unique), with one column per series under a heading and one row per time point.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lumbrid/workbook_cells.h"

class ResultWorkbook {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Starts a new workbook; nothing is written until the first result arrives. Results of an
    // earlier workbook that still wait are dropped: Flush first. With rowsOfAnyLength the rows of
    // the region table may differ in length (one voxel per column, records of different voxel
    // counts): the heading runs to the longest row and a shorter row leaves the cells after its
    // last value empty.
    void Begin(std::filesystem::path path, std::vector<std::string> subjectNames, bool rowsOfAnyLength = false);
    bool Begun() const { return !m_path.empty(); }
    const std::filesystem::path& Path() const { return m_path; }

    // 0 (the default): the workbook is written after every result. Otherwise at the first result one
    // interval (by `now`) after Begin or after the last write; Flush writes what waits.
    void SetWriteInterval(std::chrono::steady_clock::duration interval, Clock now);
    // Results kept here that the file does not hold yet.
    bool Pending() const { return m_pending; }
    // Writes the workbook when results wait. Throws WorkbookError when the write fails; the results
    // stay kept for a later Flush.
    void Flush();

    // The values of the subject at `row` fill its row of the "Regions" table. Throws WorkbookError
    // for a row outside the subject list, a count that differs from earlier rows' (unless rows of
    // any length were allowed), or a failed write (then this row is not kept; rows kept before it
    // wait for the next write).
    void SetRegionRow(const float* values, int count, int row);

    // A table of numbers without heading as the workbook's first sheet ("Sheet1"), replacing an
    // earlier one; written when due. Throws WorkbookError for a size of no cell or beyond a
    // worksheet's limits, or a failed write (the table is then not kept).
    void SetTableSheet(const float* values, int rows, int columns);

    struct Column {
        std::string heading;
        std::vector<double> values;
    };
    // The next subject's turn: the name of its sheet. Its turn is used up whether or not a sheet
    // follows. Throws WorkbookError when no workbook was begun or every subject had its turn.
    std::string TakeNextSheetName();
    // Adds a sheet of that name with the given columns (a heading row, then one row per value) and
    // writes the workbook when due. Throws WorkbookError when the write fails; the sheet is then not kept.
    void AddSubjectSheet(const std::string& name, const std::vector<Column>& columns);
    // The next subject gets no sheet (its results could not be made).
    void SkipSubject();

private:
    // Writes the workbook when due (see SetWriteInterval); otherwise marks the results as waiting.
    void WriteIfDue();
    void Write();

    std::filesystem::path m_path;
    std::vector<std::string> m_subjectNames;
    int m_regionCount = 0;  // 0 until the first region row; the longest row with rows of any length
    bool m_rowsOfAnyLength = false;
    WorkbookSheet m_regions;
    WorkbookSheet m_table;  // no rows unless a table was set
    std::vector<WorkbookSheet> m_subjectSheets;
    size_t m_nextSubject = 0;

    std::chrono::steady_clock::duration m_interval{0};
    Clock m_now = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point m_lastWrite;
    bool m_pending = false;
};

// A sheet name for `subject` that a workbook accepts and that differs, ignoring case, from every
// name in `taken`: the characters []:*?/\ become "_", a leading or trailing apostrophe goes, the
// name is cut to 31 characters (whole UTF-8 characters), an empty name becomes "Subject <number>",
// and a repeated name ends in " (2)", " (3)", ... within the 31 characters.
std::string SubjectSheetName(const std::string& subject, int number, const std::vector<std::string>& taken);
