/*
 * Checks the caller's raw arrays, reshapes them into rows or named columns, and passes them to the
 * workbook object begun earlier; reading goes the other way, from a parsed sheet into a member
 * vector whose data pointer is handed out. Result and table operations run inside Guarded, which
 * turns exceptions into the result 0, a stored reason and one message. Methods that give a subject
 * its own sheet go through AddSheet, which uses up one name of the subject list per call. The
 * region-centre readers stay outside Guarded, so their exceptions reach the caller. The stored
 * reason is shared: the next guarded call clears it, whichever workbook that call concerns.
 */
#include "lumbrid/KVQ_Excel.h"

#include <algorithm>
#include <exception>
#include <new>

#include "lumbrid/region_coord_sheet.h"
#include "lumbrid/workbook_cells.h"
#include "lumbrid/workbook_error.h"
#include "nodal_property_workbook.h"
#include "number_table_sheet.h"
#include "result_workbook.h"
#include "summary_workbook.h"
#include "workbook_collection.h"
#include "velmoran_common/records.h"
#include "velmoran_common/message_sink.h"
#include "xlsx_reader.h"

namespace {

constexpr int kBrodmannRegions = 84;
// Bounds both the heading table and the index into dbValue in WriteMotionParExcel, so the two must
// change together.
constexpr int kMotionValues = 6;

// The n values of a series, or a failure naming the missing one.
template <class Element>
std::vector<double> SeriesOf(const Element* values, int n, const char* name) {
    // Checked before the pointer, because a negative n would otherwise put the end of the copied
    // range before its start.
    if (n < 0) throw WorkbookError("A series cannot have " + std::to_string(n) + " time points");
    // A null array is accepted when n is 0 and gives an empty column; only a series that should
    // hold values can be missing.
    if (n > 0 && values == nullptr) throw WorkbookError(std::string("The series \"") + name + "\" is missing");
    // Copies the values and widens them to double, which holds every int16 and float value
    // exactly, so the caller's array is not needed once the column exists.
    return std::vector<double>(values, values + std::max(n, 0));
}

// The columns of the series exported with the motion sums, the voxel's series of either type first.
template <class Voxel>
std::vector<ResultWorkbook::Column> MotionSumColumns(const Voxel* voxel, const float* translationSum,
                                                     const float* rotationSum, const float* globalMean,
                                                     const float* whiteMatter, const float* csf, int n) {
    // A braced list is evaluated from left to right, so with several arrays missing the message
    // names the first of them in column order. WriteExcel relies on these positions when it
    // renames columns 4 and 5.
    return {{"Voxel", SeriesOf(voxel, n, "Voxel")},
            {"Translation sum", SeriesOf(translationSum, n, "Translation sum")},
            {"Rotation sum", SeriesOf(rotationSum, n, "Rotation sum")},
            {"Global mean", SeriesOf(globalMean, n, "Global mean")},
            {"White matter", SeriesOf(whiteMatter, n, "White matter")},
            {"CSF", SeriesOf(csf, n, "CSF")}};
}

std::string FirstSheetOf(const std::filesystem::path& path) {
    return "the first sheet of \"" + path.string() + "\"";
}

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares the
// workbook classes, and the unique_ptr members need the complete types to destroy them.
KVQ_Excel::KVQ_Excel() = default;

// Guarded catches what the write throws, so a failed write does not escape the destructor. The
// message still goes through m_sink, so a sink that was set has to outlive this object.
KVQ_Excel::~KVQ_Excel() {
    // Results still waiting are written rather than lost; a failure is told, as by FinishResultWorkbook.
    if (m_result && m_result->Pending()) FinishResultWorkbook();
}

// Returns 1 exactly when the operation ends without throwing, so an operation reports failure by
// throwing and needs no result of its own. The `what` text completes the message for exceptions
// other than WorkbookError, whose own text is used as it stands.
template <class Operation>
int KVQ_Excel::Guarded(const char* what, Operation&& operation) {
    // Cleared first, so that after a success LastFailure() is empty instead of holding the reason
    // of an earlier call.
    m_lastFailure.clear();
    try {
        operation();
        return 1;
    } catch (const WorkbookError& error) {
        m_lastFailure = error.what();
    } catch (...) {
        // The current exception can be fetched only while it is being handled, so the text is made
        // inside the handler.
        m_lastFailure = FailureMessageText(std::current_exception(), what);
    }
    ShowMessageThrough(m_sink, m_lastFailure, MessageSeverity::Error);
    return 0;
}

// makeColumns runs inside Guarded, so the checks in the callers' lambdas may simply throw. They
// also run after the name is taken: a refused array or atlas number costs the subject its turn.
template <class MakeColumns>
int KVQ_Excel::AddSheet(const char* what, MakeColumns&& makeColumns) {
    return Guarded(what, [&] {
        if (!m_result) throw WorkbookError("No result workbook was begun, so the series have nowhere to go");
        // The subject's turn is taken first, so that a call that fails still moves on to the next subject.
        const std::string name = m_result->TakeNextSheetName();
        // The columns are complete before AddSubjectSheet is entered, so a series that is refused
        // adds no partly filled sheet.
        m_result->AddSubjectSheet(name, makeColumns());
    });
}

void KVQ_Excel::SetResultWorkbookWriteInterval(std::chrono::steady_clock::duration interval,
                                               std::function<std::chrono::steady_clock::time_point()> now) {
    // Made here if need be, so that the interval can be set before the first workbook is begun.
    // BeginResultWorkbook reuses this object instead of replacing it, which is how the interval
    // reaches the workbooks begun later.
    if (!m_result) m_result = std::make_unique<ResultWorkbook>();
    m_result->SetWriteInterval(interval, std::move(now));
}

void KVQ_Excel::BeginResultWorkbook(std::filesystem::path path, std::vector<std::string> subjectNames,
                                    bool rowsOfAnyLength) {
    if (!m_result) m_result = std::make_unique<ResultWorkbook>();
    // Has to come before Begin, while the object still stands for the earlier workbook. The result
    // is not looked at: the new workbook is begun even if this write failed, and LastFailure()
    // then still holds the reason.
    if (m_result->Pending()) FinishResultWorkbook();
    m_result->Begin(std::move(path), std::move(subjectNames), rowsOfAnyLength);
}

void KVQ_Excel::BeginNodalPropertyWorkbook(std::filesystem::path path) {
    m_nodalProperty = std::make_unique<NodalPropertyWorkbook>(std::move(path));
}

int KVQ_Excel::OutputNodalPropertyExcel(float* structural, float* functional, int count, int area, int areaIndex,
                                        int /*isLast*/) {
    return Guarded("write the nodal property workbook", [&] {
        if (!m_nodalProperty)
            throw WorkbookError("No nodal property workbook was begun, so the area's values have nowhere to go");
        m_nodalProperty->SetAreaRow(structural, functional, count, area, areaIndex);
    });
}

void KVQ_Excel::BeginSummaryWorkbook(std::filesystem::path path) {
    m_summary = std::make_unique<SummaryWorkbook>(std::move(path));
}

int KVQ_Excel::OutputLocalEulerDistExcel(const RATIOPAR* summary, int row, int /*isLast*/, int label) {
    return Guarded("write the summary workbook", [&] {
        if (!m_summary) throw WorkbookError("No summary workbook was begun, so the summary has nowhere to go");
        m_summary->SetRow(summary, row, label);
    });
}

// The single, global and probability collections all use the one m_collection, so beginning any of
// them drops the one open before. Two collections cannot be filled in turns on the same object.
int KVQ_Excel::ReadOutputExcelInitialize(std::filesystem::path path) {
    m_collection = std::make_unique<WorkbookCollection>(std::move(path));
    return 1;
}

// Later collect calls fail until a collection is begun again. Calling this with none open does
// nothing and still returns 1.
int KVQ_Excel::ReadOutputExcelUninitialize() {
    m_collection.reset();
    return 1;
}

int KVQ_Excel::PExcelInitialize(std::filesystem::path path) { return ReadOutputExcelInitialize(std::move(path)); }

int KVQ_Excel::PExcelUninitialize() { return ReadOutputExcelUninitialize(); }

int KVQ_Excel::CollectWorkbook(const std::filesystem::path& path, int index) {
    return Guarded("collect the workbook", [&] {
        if (!m_collection) throw WorkbookError("No collection was begun, so \"" + path.string() + "\" has nowhere to go");
        m_collection->Add(path, index);
    });
}

int KVQ_Excel::ReadandOutputSingleCCoefExcel(std::filesystem::path path, int index, int& /*isLast*/) {
    return CollectWorkbook(path, index);
}

int KVQ_Excel::ReadandOutputGlobalCCoefExcel(std::filesystem::path path, int index, int& /*isLast*/) {
    return CollectWorkbook(path, index);
}

// The number of workbooks held so far serves as the next index: 0 for the first, 1 for the second.
// The argument is evaluated before CollectWorkbook can check for a collection, hence the null test
// here; the 0 given without one is never used, as CollectWorkbook then throws first.
int KVQ_Excel::ReadandOutputPExcel(std::filesystem::path path, int& /*isLast*/) {
    return CollectWorkbook(path, m_collection ? m_collection->Count() : 0);
}

// The outputs are reset before the guarded read, so a failure at any point leaves them null and 0.
// Clearing the vector also ends the use of the array an earlier call handed out, even when this
// read fails. A caller that needs only the count may pass null for `values`.
int KVQ_Excel::ReadAgeEduExcel(std::filesystem::path path, float** values, int& count) {
    m_covariates.clear();
    count = 0;
    if (values != nullptr) *values = nullptr;
    return Guarded("read the covariate workbook", [&] {
        m_covariates = ParseCovariateColumn(ReadWorkbookSheet(path), FirstSheetOf(path), &m_covariateFirstRow);
        count = static_cast<int>(m_covariates.size());
        if (values != nullptr) *values = m_covariates.data();
    });
}

// Counts down from the row the parser recorded for the first number, so value 0 lies in that row
// and value 2 two rows below it.
std::string KVQ_Excel::CovariateCell(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_covariates.size()) return {};
    return CellReference(m_covariateFirstRow + index, 0);
}

// Succeeds when there is no result workbook at all, since nothing waits. Being guarded, it clears
// LastFailure(), so the reason of an earlier failed call has to be read before this one.
int KVQ_Excel::FinishResultWorkbook() {
    return Guarded("write the result workbook", [&] {
        if (m_result) m_result->Flush();
    });
}

void KVQ_Excel::SkipResultSubject() {
    if (m_result) m_result->SkipSubject();
}

int KVQ_Excel::OutputExcel(float* values, int row, int isLast) {
    return OutputMaskExcel(values, kBrodmannRegions, row, isLast);
}

// Does not go through AddSheet: the row number picks the subject, and no name of the sheet list is
// used up.
int KVQ_Excel::OutputMaskExcel(float* values, int count, int row, int isLast) {
    return Guarded("write the region table", [&] {
        if (!m_result) throw WorkbookError("No result workbook was begun, so region values have nowhere to go");
        if (values == nullptr) throw WorkbookError("The region values are missing");
        m_result->SetRegionRow(values, count, row);
        // Reached only if the row was taken. When the last row is refused, rows waiting under a
        // write interval stay unwritten until FinishResultWorkbook or a later write. A failed
        // write here gives 0 although the row itself was accepted.
        if (isLast) m_result->Flush();
    });
}

int KVQ_Excel::OutputMaskExcelNew(float* values, int n, int subject, int isLast) {
    return OutputMaskExcel(values, n, subject, isLast);
}

int KVQ_Excel::NodalDegOneSTExcel(float* table, int atlas, int stride) {
    return AddSheet("write the nodal degree table", [&] {
        if (atlas != 0 && atlas != 1)
            throw WorkbookError("Atlas " + std::to_string(atlas) + " is neither the Brodmann atlas (0) nor AAL (1)");
        const int n = atlas == 0 ? 84 : 116;
        // The two extra columns are the node value and the region number, so the stride must be 86
        // for atlas 0 and 118 for atlas 1. Any other stride would read the table at the wrong
        // places.
        if (stride != n + 2)
            throw WorkbookError("A nodal degree table of " + std::to_string(n) + " regions has rows of " +
                                std::to_string(n + 2) + " values, not " + std::to_string(stride));
        if (table == nullptr) throw WorkbookError("The nodal degree table is missing");
        std::vector<ResultWorkbook::Column> columns(static_cast<size_t>(stride));
        for (int j = 0; j < stride; ++j) {
            ResultWorkbook::Column& column = columns[static_cast<size_t>(j)];
            // With n = 84, j = 0..83 give "Region 1" to "Region 84", j = 84 gives "Node value" and
            // j = 85 gives "Region".
            column.heading = j < n ? "Region " + std::to_string(j + 1) : j == n ? "Node value" : "Region";
            column.values.reserve(static_cast<size_t>(stride));
            // Walks down one column of the row-major table: with stride 86, column j = 1 takes
            // elements 1, 87, 173 and so on.
            for (int i = 0; i < stride; ++i) column.values.push_back(table[static_cast<size_t>(i) * stride + j]);
        }
        return columns;
    });
}

// Guarded directly and not through AddSheet, because the table belongs to no subject and must not
// use up a name.
int KVQ_Excel::WriteTxtToExcel(float* values, int rows, int cols) {
    return Guarded("write the number table", [&] {
        if (!m_result) throw WorkbookError("No result workbook was begun, so the table has nowhere to go");
        if (values == nullptr) throw WorkbookError("The table's values are missing");
        m_result->SetTableSheet(values, rows, cols);
        m_result->Flush();
    });
}

int KVQ_Excel::WriteExcel(short* voxel, float* translationSum, float* rotationSum, float* globalMean,
                          float* weightedVoxel, float* voxelValue, int n) {
    return AddSheet("write the time series", [&] {
        auto columns = MotionSumColumns(voxel, translationSum, rotationSum, globalMean, weightedVoxel, voxelValue, n);
        // The shared helper gives the last two columns the headings of tissue means; here they
        // hold other series, so both are renamed by position.
        columns[4].heading = "Weighted voxel";
        columns[5].heading = "Voxel value";
        return columns;
    });
}

int KVQ_Excel::WriteAverageExcel(float* voxel, float* translationSum, float* rotationSum, float* globalMean,
                                 float* whiteMatter, float* csf, int n) {
    return AddSheet("write the time series", [&] {
        return MotionSumColumns(voxel, translationSum, rotationSum, globalMean, whiteMatter, csf, n);
    });
}

int KVQ_Excel::WriteMotionParExcel(float* voxel, MOTIONPAR* motion, float* globalMean, float* whiteMatter,
                                   float* csf, int n) {
    return AddSheet("write the motion series", [&] {
        // A negative n passes this test but is refused by SeriesOf for the voxel column, before
        // the loop touches the motion records.
        if (n > 0 && motion == nullptr) throw WorkbookError("The motion table is missing");
        static const char* kMotionHeadings[kMotionValues] = {"Translation x", "Translation y", "Translation z",
                                                             "Rotation x",    "Rotation y",    "Rotation z"};
        std::vector<ResultWorkbook::Column> columns{{"Voxel", SeriesOf(voxel, n, "Voxel")}};
        for (int k = 0; k < kMotionValues; ++k) {
            ResultWorkbook::Column column{kMotionHeadings[k], {}};
            // Turns one record per time point into one column per motion value: column k collects
            // dbValue[k] of records 0 to n - 1.
            for (int t = 0; t < n; ++t) column.values.push_back(motion[t].dbValue[k]);
            columns.push_back(std::move(column));
        }
        columns.push_back({"Global mean", SeriesOf(globalMean, n, "Global mean")});
        columns.push_back({"White matter", SeriesOf(whiteMatter, n, "White matter")});
        columns.push_back({"CSF", SeriesOf(csf, n, "CSF")});
        return columns;
    });
}

int KVQ_Excel::WriteSeriesExcel(void* voxelSeries, void* maskMean, int elementKind, int n,
                                const std::string& voxelHeading) {
    // The return type is spelled out because a lambda cannot deduce one from a braced list.
    return AddSheet("write the time series", [&]() -> std::vector<ResultWorkbook::Column> {
        // elementKind is the only hint to the type behind both void pointers, so the two arrays
        // must share it. A kind that does not match the arrays would misread their memory.
        if (elementKind == 1)
            return {{voxelHeading, SeriesOf(static_cast<const float*>(voxelSeries), n, "Voxel series")},
                    {"Mask mean", SeriesOf(static_cast<const float*>(maskMean), n, "Mask mean")}};
        if (elementKind == 0)
            return {{voxelHeading, SeriesOf(static_cast<const short*>(voxelSeries), n, "Voxel series")},
                    {"Mask mean", SeriesOf(static_cast<const short*>(maskMean), n, "Mask mean")}};
        throw WorkbookError("Series of element kind " + std::to_string(elementKind) +
                            " cannot be written (1: floats, 0: int16 values)");
    });
}

// Two guarded steps, the second run only if the first succeeded, so at most one message is sent
// and the first step's reason is not cleared. A result of 0 can therefore also mean that the sheet
// was taken but not written.
int KVQ_Excel::ActivEFCExcelOut(float* table, int atlas, int size) {
    const int result = AddSheet("write the activation table", [&] {
        if (table == nullptr) throw WorkbookError("The activation table is missing");
        // The side is the number of regions plus 2, so 3 is the smallest table with a region. The
        // side is not compared with the atlas, which only chooses the heading of the first column.
        if (size < 3) throw WorkbookError("An activation table of side " + std::to_string(size) + " holds no region");
        if (atlas != 0 && atlas != 1)
            throw WorkbookError("Atlas " + std::to_string(atlas) + " is neither BA (0) nor AAL (1)");
        const size_t side = static_cast<size_t>(size);
        std::vector<ResultWorkbook::Column> columns{{atlas == 0 ? "BA" : "AAL", {}}};
        for (size_t r = 0; r < side; ++r) columns[0].values.push_back(static_cast<double>(r + 1));
        for (size_t c = 0; c < side; ++c) {
            // With side 86, c = 0..83 are regions, c = 84 is "Activation" and c = 85 is "Region
            // number". Adding 2 to c, instead of taking 2 from the unsigned side, avoids any wrap
            // below zero.
            std::string heading = c + 2 < side    ? "Region " + std::to_string(c + 1)
                                  : c + 2 == side ? "Activation"
                                                  : "Region number";
            ResultWorkbook::Column column{std::move(heading), {}};
            for (size_t r = 0; r < side; ++r) column.values.push_back(table[r * side + c]);
            columns.push_back(std::move(column));
        }
        return columns;
    });
    // The table is a workbook of its own: written now, whatever the write interval.
    return result == 1 ? FinishResultWorkbook() : 0;
}

// Each reader keeps its numbers in a member of its own, so reading a table leaves the covariates
// and transforms handed out earlier valid.
int KVQ_Excel::ReadWriteExcel(std::filesystem::path path, float** values, int& rows, int& columns) {
    m_tableValues.clear();
    rows = columns = 0;
    if (values != nullptr) *values = nullptr;
    return Guarded("read the workbook", [&] {
        NumberTable table = ParseNumberTable(ReadWorkbookSheet(path), FirstSheetOf(path));
        m_tableValues = std::move(table.values);
        rows = table.rows;
        columns = table.columns;
        // Taken from the member after the move, so the pointer refers to storage this object
        // keeps, not to the local table that ends with the lambda.
        if (values != nullptr) *values = m_tableValues.data();
    });
}

int KVQ_Excel::ReadExcelCoregCoef(std::filesystem::path path, TMATRIXPAR** matrices, int& count) {
    m_coregMatrices.clear();
    count = 0;
    if (matrices != nullptr) *matrices = nullptr;
    return Guarded("read the coregistration workbook", [&] {
        m_coregMatrices = ParseCoregMatrices(ReadWorkbookSheet(path), FirstSheetOf(path));
        count = static_cast<int>(m_coregMatrices.size());
        if (matrices != nullptr) *matrices = m_coregMatrices.data();
    });
}

BACOORdPAR* KVQ_Excel::ReadBACoordExcel(std::filesystem::path path) {
    return ReadRegionCoords(path, kBrodmannCoordSheet);
}

BACOORdPAR* KVQ_Excel::ReadAALCoordExcel(std::filesystem::path path) {
    return ReadRegionCoords(path, kAALCoordSheet);
}

// Old centres and count are dropped before the workbook is read, so an exception leaves neither
// behind. LastFailure() is not touched, as the reason travels in the exception.
BACOORdPAR* KVQ_Excel::ReadRegionCoords(const std::filesystem::path& path, const char* sheetName) {
    m_regionCoords.clear();
    m_regionCount = 0;
    std::vector<BACOORdPAR> centres = ParseRegionCoordSheet(
        ReadWorkbookSheet(path, sheetName), "sheet \"" + std::string(sheetName) + "\" of \"" + path.string() + "\"");
    // Element 0 stands for no region, so 85 entries mean 84 regions. This must be counted before
    // the resize, which would make it 120.
    m_regionCount = static_cast<int>(centres.size()) - 1;
    // Only ever lengthens the array: 85 or 117 entries grow to 121, while a longer one keeps its
    // size.
    centres.resize(std::max<size_t>(centres.size(), kRegionCoordMinimumEntries));
    m_regionCoords = std::move(centres);
    return m_regionCoords.data();
}
