#pragma once
// The spreadsheet library object: the result workbooks of the batch commands, the number tables a
// person hands in, and the region-centre workbook of the network renderers. Writing and reading the
// cells of any workbook are the free functions of xlsx_writer.h and xlsx_reader.h, on which these
// operations build.
//
// One object serves one thread at a time (each job takes its own, or the object of the document on
// the user-interface thread).
//
// RESULT WORKBOOKS
// A command that writes results names its workbook once, then hands its results over one call per
// subject; the object lays them out and writes the whole workbook anew (assembled aside, then
// renamed into place, so the file is always a complete workbook). By default it writes after every
// call; a run of many subjects sets a write interval instead, so that the results are kept here and
// written at most once per interval, and when FinishResultWorkbook is called (a stopped run leaves
// the workbook of its last write):
//
//     excel.SetResultWorkbookWriteInterval(std::chrono::seconds(30));
//     excel.BeginResultWorkbook(study / "GrayMatterVolumeBA.xlsx", {"Sub01", "Sub02", "Sub03"});
//     excel.OutputExcel(counts, 0, 0);   // row 2 of sheet "Regions": "Sub01", counts[0..83]
//     ...                                 // row 1 holds "Subject", "Region 1" .. "Region 84"
//     excel.OutputExcel(counts, 2, 1);   // the last subject
//     excel.FinishResultWorkbook();      // at the end of the run, also after a failure
//
//   * OutputExcel / OutputMaskExcel fill the table of sheet "Regions": the call with row r fills
//     worksheet row r + 2, the subject's name (entry r of the list) in column A, region k's value
//     in the column after it. Rows not handed over stay empty, so a skipped subject leaves a gap in
//     its own row and the others keep theirs.
//   * Each Write... call adds the next subject's sheet, named after the next name of the list (cut
//     to 31 characters, with []:*?/\ made "_", made unique): a heading row, then one row per time
//     point, one column per series. A subject that gets no call must be passed over with
//     SkipResultSubject so that the next call's sheet carries the next name; a call that fails
//     uses up its subject's turn all the same.
//   * Rewriting the whole workbook after each call costs the time of writing everything so far, so
//     without an interval a run's total grows with the square of its calls (a hundred sheets of 230
//     time points x 10 series add about 40 s to a run); with one, the writes of a run cost about as
//     much as writing its workbook once per interval.
//   * The program names its workbooks in one table (Velmoran/batch/ResultWorkbooks.h); a command
//     that writes a new kind of result adds its name there.
// Every result call returns 1 when its result was taken (and written, when the write was due) and 0
// when it was not (no workbook begun, a row outside the list, an array missing, the file not
// writable); then one message went to the message sink and LastFailure() says why. The arrays are
// only read during the call.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "velmoran_common/records.h"

class MessageSink;
class NodalPropertyWorkbook;
class ResultWorkbook;
class SummaryWorkbook;
class WorkbookCollection;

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

    // Where failures of the result and table methods are told (standard error without one). The
    // region-centre readers throw instead, for the renderers that call them.
    void SetMessageSink(MessageSink* sink) { m_sink = sink; }
    // Why the last failed call failed; empty after a call that succeeded.
    const std::string& LastFailure() const { return m_lastFailure; }

    // ---- result workbooks ------------------------------------------------------------------------
    // How often the workbook is written: 0 (the default) after every result call, else at the first
    // call after `interval` has passed since the workbook was begun or last written (by `now`, a
    // steady clock), and at FinishResultWorkbook. Holds for the workbooks begun after it.
    void SetResultWorkbookWriteInterval(std::chrono::steady_clock::duration interval,
                                        std::function<std::chrono::steady_clock::time_point()> now =
                                            [] { return std::chrono::steady_clock::now(); });
    // Starts the workbook at `path` (replacing an earlier workbook there once the first result is
    // written; nothing is written before) for these subjects, in row order. Finishes the workbook an
    // earlier call began first (a failure to write it goes to the message sink).
    // With rowsOfAnyLength the rows of the region table may differ in length (see OutputMaskExcel).
    void BeginResultWorkbook(std::filesystem::path path, std::vector<std::string> subjectNames,
                             bool rowsOfAnyLength = false);
    // Writes the results the workbook does not hold yet. 1 when it holds every result taken (also when
    // nothing waited); 0 with one message when the write failed (the results stay kept, and a later
    // call tries again). The object's end finishes its workbook too.
    int FinishResultWorkbook();
    // The next subject of the list gets no sheet: the next Write... call is for the one after it.
    void SkipResultSubject();

    // The 84 region values of the subject at `row` (from 0). isLast says the table is complete: the
    // workbook is written at once, as by FinishResultWorkbook.
    int OutputExcel(float* values, int row, int isLast);
    // The same for `count` regions (116 for the AAL atlas). All rows of one table have one count,
    // unless the workbook was begun with rows of any length: then the heading runs to the longest
    // row and a shorter row leaves its cells after its last value empty.
    int OutputMaskExcel(float* values, int count, int row, int isLast);
    // OutputMaskExcel under the name the model's nodal degree analysis calls it by: subject
    // `subject` (from 0) of the result workbook gets its n values.
    int OutputMaskExcelNew(float* values, int n, int subject, int isLast);
    // The nodal degree test table of one group as the next subject's sheet: the (n + 2) x (n + 2)
    // table, row-major with row stride `stride`, under a heading row "Region 1" .. "Region n", "Node
    // value", "Region"; table row i fills worksheet row i + 2 (column n + 1 holds the row's region
    // number). `atlas` 0 is the Brodmann atlas (n = 84), 1 AAL (n = 116); a stride other than n + 2
    // is refused.
    int NodalDegOneSTExcel(float* table, int atlas, int stride);

    // One subject's sheet of n time points, for the series of one fixed voxel: columns "Voxel" (its
    // int16 value), "Translation sum", "Rotation sum", "Global mean" (the brain-mask mean), "Weighted
    // voxel" (the voxel's value times the tissue map's there), "Voxel value".
    int WriteExcel(short* voxel, float* translationSum, float* rotationSum, float* globalMean, float* weightedVoxel,
                   float* voxelValue, int n);
    // One subject's sheet of n time points of mean series: columns "Voxel", "Translation sum",
    // "Rotation sum", "Global mean", "White matter", "CSF" (the means weighted by the two tissue maps).
    int WriteAverageExcel(float* voxel, float* translationSum, float* rotationSum, float* globalMean,
                          float* whiteMatter, float* csf, int n);
    // Columns: "Voxel", "Translation x", "Translation y", "Translation z", "Rotation x", "Rotation y",
    // "Rotation z" (values 0..5 of each motion record, unchanged), "Global mean", "White matter", "CSF".
    int WriteMotionParExcel(float* voxel, MOTIONPAR* motion, float* globalMean, float* whiteMatter, float* csf,
                            int n);
    // Columns "Voxel series" and "Mask mean" of n values each; `elementKind` 1 says the arrays hold
    // floats, 0 that they hold int16 values. `voxelHeading` replaces "Voxel series" (a caller names
    // the voxel it took the series at).
    int WriteSeriesExcel(void* voxelSeries, void* maskMean, int elementKind, int n,
                         const std::string& voxelHeading = "Voxel series");

    // The effective-connectivity table of an activation file (size x size values, row-major, size =
    // regions + 2) as the next subject's sheet of the result workbook (its name the next of the
    // list): row 1 holds "BA" or "AAL" (atlas 0 or 1, whose region numbers the table uses), then
    // "Region 1" .. "Region <size - 2>", "Activation", "Region number"; the table's row r fills
    // worksheet row r + 2, r + 1 in column A and its size values after it. The workbook is written
    // at once. 0 with one message for no table, a size below 3 or an atlas other than 0 and 1.
    int ActivEFCExcelOut(float* table, int atlas, int size);
    // A rows x cols table of numbers, row after row (values[r * cols + c]), as the first sheet of
    // the result workbook begun (no heading: row r + 1, column c + 1), written at once. Returns 1, or
    // 0 with one message (no workbook begun, no values, a size of no cell or beyond a worksheet's
    // 1,048,576 rows or 16,384 columns, the file not writable).
    int WriteTxtToExcel(float* values, int rows, int cols);

    // ---- nodal property workbooks -----------------------------------------------------------------
    // Per-voxel values of the Brodmann areas, one row per area in two sheets, "SC" (structural)
    // and "FC" (functional): row 1 is "Area", "Voxel 1" .. "Voxel N" (N the longest row so far);
    // the area with index i (from 0) fills worksheet row i + 2, its number in column A and voxel
    // v's value in the column after it; a shorter row leaves its cells after its last value empty.
    // Like a result workbook, the file is rewritten whole after every call. Starts the workbook at
    // `path` (replacing an earlier one there once the first row is written).
    void BeginNodalPropertyWorkbook(std::filesystem::path path);
    // The row of one area: `count` structural and functional values. isLast says the table is
    // complete; as the file is complete after every call, it changes nothing in the file. Returns
    // 1, or 0 with one message (no workbook begun, a missing array, a negative count or index, more
    // voxels than a worksheet has columns, the file not writable).
    int OutputNodalPropertyExcel(float* structural, float* functional, int count, int area, int areaIndex,
                                 int isLast);

    // ---- structure-function summaries (summary_workbook.h) ----------------------------------------
    // Starts the summary workbook at `path` (replacing an earlier one there once the first row is
    // written). Sheet "Summary": row + 2 holds the label, fValue1..4, nNum1 and nNum2; sheets
    // "Array 1" .. "Array 4": the label, then the array's elements. The file is rewritten whole after
    // every row, so isLast changes nothing in it.
    void BeginSummaryWorkbook(std::filesystem::path path);
    // Returns 1, or 0 with one message (no workbook begun, a missing summary or array, a negative
    // count or row, more elements than a row has columns, the file not writable).
    int OutputLocalEulerDistExcel(const RATIOPAR* summary, int row, int isLast, int label);

    // ---- workbook collections (workbook_collection.h) --------------------------------------------
    // A collection gathers the first sheets of other workbooks into sheet "Collection" of the
    // workbook at `path`: each row led by the workbook's index and file name. The collection is
    // rewritten whole after every workbook added, so the last-row flag changes nothing in it. The
    // correlation-coefficient collections (single and global) and the probability collection have
    // each their own initialise and uninitialise, as the commands bracket them; each returns 1.
    int ReadOutputExcelInitialize(std::filesystem::path path);
    int ReadOutputExcelUninitialize();
    int PExcelInitialize(std::filesystem::path path);
    int PExcelUninitialize();
    // Adds the workbook at `path` with `index`. Returns 1, or 0 with one message for a file that is
    // no workbook (nothing is added), no collection begun, or a collection that cannot be written.
    int ReadandOutputSingleCCoefExcel(std::filesystem::path path, int index, int& isLast);
    int ReadandOutputGlobalCCoefExcel(std::filesystem::path path, int index, int& isLast);
    // The same without an index: the workbooks are numbered 0, 1, ... in the order they are added.
    int ReadandOutputPExcel(std::filesystem::path path, int& isLast);

    // The covariate values of a workbook: column A of its first sheet, a text heading above the
    // first number skipped (ParseCovariateColumn). The array belongs to this object until its next
    // read. Returns 1; or 0 with *values null, count 0 and one message naming the file and the cell
    // for a workbook that is missing or malformed or has a cell in the column that is no number.
    int ReadAgeEduExcel(std::filesystem::path path, float** values, int& count);
    // The cell of value `index` of the last covariate read ("A3" for the second value under a
    // heading in A1); empty outside the values read.
    std::string CovariateCell(int index) const;

    // ---- number tables ---------------------------------------------------------------------------
    // The numbers of the workbook's first sheet as `rows` x `columns` floats, row after row
    // (values[r * columns + c]); heading rows above the first row holding a number are skipped and
    // the table starts in column A. The array belongs to this object until its next read. Returns 1;
    // or 0 with *values null and both counts 0 (and one message naming the file and the cell) for a
    // workbook that is missing or malformed or has a cell in the table that is no number.
    int ReadWriteExcel(std::filesystem::path path, float** values, int& rows, int& columns);
    // One coregistration transform per row of the first sheet (the twelve numbers of columns A..L),
    // heading rows skipped. The array belongs to this object until its next read. Returns 1; or 0
    // with *matrices null and count 0 (and one message naming the file and the cell).
    int ReadExcelCoregCoef(std::filesystem::path path, TMATRIXPAR** matrices, int& count);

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
    // Runs one result or table operation: a WorkbookError (or a shortage of memory) becomes the
    // failed result 0 and one message.
    template <class Operation>
    int Guarded(const char* what, Operation&& operation);
    // Adds the next subject's sheet of the columns makeColumns() gives (it may throw WorkbookError).
    template <class MakeColumns>
    int AddSheet(const char* what, MakeColumns&& makeColumns);

    BACOORdPAR* ReadRegionCoords(const std::filesystem::path& path, const char* sheetName);

    std::vector<BACOORdPAR> m_regionCoords;
    int m_regionCount = 0;

    MessageSink* m_sink = nullptr;
    std::string m_lastFailure;
    std::unique_ptr<ResultWorkbook> m_result;
    std::unique_ptr<NodalPropertyWorkbook> m_nodalProperty;
    std::unique_ptr<SummaryWorkbook> m_summary;
    std::unique_ptr<WorkbookCollection> m_collection;
    int CollectWorkbook(const std::filesystem::path& path, int index);
    std::vector<float> m_covariates;
    int32_t m_covariateFirstRow = 0;
    std::vector<float> m_tableValues;
    std::vector<TMATRIXPAR> m_coregMatrices;
};
