/*
 * Turns one run of the causal connectivity model into either a significance table for one group,
 * kept for a picture or written as a workbook, or a workbook of list counts with a row per
 * subject. RunNodalDegreeAnalysis checks the typed settings first, then the records of the model
 * files, and only then reads the data. A group's test goes through NodalDegreeGroupTable, which
 * merges both connectivity files and has the processing library test them; group choice 0 goes
 * through WriteListCounts and needs the regression file alone. Both report through one
 * NodalDegreeOutcome, where done tells success.
 */
#include "model/NodalDegreeAnalysis.h"

#include "core/ResultWorkbookNames.h"
#include "core/StudyFolders.h"
#include "lumbrid/KVQ_Excel.h"
#include "model/ModelResultOrigins.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <system_error>

namespace {

const char* const kRegionsField = "Choice of brain regions";
const char* const kGroupField = "Group choice";

// The regression records of the first `subjects` subjects, or a message why there are none.
bool ReadAllRegressions(const NodalDegreeSettings& settings, int subjects, std::vector<MLREGPAR>& records,
                        std::string& error) {
    const std::filesystem::path file = RegressionMatrixPath(settings.atlas);
    error = ModelFileNotOpened(file, "The File of regress parameters could not be opened");
    if (!error.empty()) return false;
    return ReadRegressionMatrix(file, RegionCount(settings.atlas), SubjectSlice{0, subjects}, records, error);
}

// Group choice 0: per subject, the count of one of its regression lists for every region. `regression`
// gets the regression file as read with its record: one whose record is there but cannot be read is
// refused before anything is written.
bool WriteListCounts(const NodalDegreeSettings& settings, KVQ_Excel& excel, NodalDegreeOutcome& outcome,
                     ModelResultFile& regression) {
    // Summed in 64 bits because four int32 sizes can pass the int range: four groups of
    // 2,000,000,000 give 8,000,000,000, which the INT32_MAX check below refuses before the sum is
    // cast to int for the reader.
    int64_t subjects = 0;
    for (const int32_t size : settings.groupSizes) {
        // Each size is checked by itself, since a negative one could hide in the sum: 12 and -4
        // would pass as 8 subjects.
        if (size < 0) {
            outcome.message = "Number of participants: a group of " + std::to_string(size) + " subjects is no group.";
            outcome.refused = true;
            return false;
        }
        subjects += size;
    }
    const int studySubjects = MeasuredStudySubjects(settings.atlas);
    // A negative studySubjects switches the upper bound off, and a file too short for the sum is
    // then left to the reader to report.
    if (subjects == 0 || subjects > INT32_MAX || (studySubjects >= 0 && subjects > studySubjects)) {
        outcome.message = "Number of participants: the four groups hold " + std::to_string(subjects) +
                          " subjects; nothing was written." + StudyHolds(studySubjects);
        outcome.refused = true;
        return false;
    }
    regression = ReadModelResult(settings.atlas, ModelResult::Regression);
    if (const std::string problem = ResultsOfOneRunProblem({regression}); !problem.empty()) {
        outcome.message = problem + ". Nothing was written.";
        return false;
    }
    std::vector<MLREGPAR> records;
    std::string error;
    if (!ReadAllRegressions(settings, static_cast<int>(subjects), records, error)) {
        outcome.message = error;
        return false;
    }
    // Lists 0..3: synchronous inputs, asynchronous inputs, synchronous outputs, asynchronous outputs.
    const int list = (settings.outputs ? 2 : 0) + (settings.asynchronous ? 1 : 0);
    const int n = RegionCount(settings.atlas);
    std::vector<std::string> names;
    for (int w = 0; w < subjects; ++w) names.push_back("Subject " + std::to_string(w + 1));
    // Set before anything is written, so a path in the outcome is no sign that the workbook
    // exists; done is.
    outcome.workbook = NetworkMeasureFolder() /
                       RegressionListCountsWorkbookName(settings.atlas, settings.outputs, settings.asynchronous);
    std::error_code ignored;
    std::filesystem::create_directories(outcome.workbook.parent_path(), ignored);  // a failure shows as the write's
    excel.BeginResultWorkbook(outcome.workbook, std::move(names));
    std::vector<float> row(static_cast<size_t>(n));
    for (int w = 0; w < subjects; ++w) {
        // The records lie subject after subject, n for each: with n = 84 the third subject (w = 2)
        // starts at record 168. The cast comes first so that the product is formed in size_t.
        const MLREGPAR* subject = records.data() + static_cast<size_t>(w) * n;
        // list comes from the two flags, so outputs with asynchronous gives 2 + 1 = 3. The counts
        // become floats because the row buffer holds floats.
        for (int i = 0; i < n; ++i) row[static_cast<size_t>(i)] = static_cast<float>(subject[i].nCount[list]);
        if (excel.OutputMaskExcelNew(row.data(), n, w, w == subjects - 1 ? 1 : 0) == 0) return false;
    }
    return excel.FinishResultWorkbook() == 1;
}

}  // namespace

// One level serves as both fAlpha and fGrpAlpha. The group is the number already read from the
// typed text; settings.groupChoice is not looked at here.
CORRECTPAR NodalDegreeCorrection(const NodalDegreeSettings& settings, int group) {
    CORRECTPAR correct;
    correct.nGrpCorrectMethod = settings.correctionMethod;
    correct.fAlpha = settings.correct;
    correct.nConnType = 1;
    correct.fGrpAlpha = settings.correct;
    for (int g = 0; g < 4; ++g) correct.nGrpSize[g] = settings.groupSizes[g];
    correct.nGrpChoice = group;
    return correct;
}

// Reads the files one after the other and stops at the first that fails, with its text in error. A
// library refusal also returns false but leaves error empty, so a caller must go by the result and
// not by the text. table is assigned only on success.
bool NodalDegreeGroupTable(const NodalDegreeSettings& settings, int group, KVQ_fMRIProcessing& processing,
                           std::vector<float>& table, std::string& error) {
    const int n = RegionCount(settings.atlas);
    SubjectSlice slice;
    // One slice is used for all three files, so the same position in each must belong to the same
    // subject. RunNodalDegreeAnalysis checks this, as far as the records tell, before it calls; a
    // direct caller has to do so itself.
    if (!GroupSlice(settings.groupSizes, group, slice, error)) return false;
    // The regression slice takes no part in the test; its file is read as the model's third part.
    const std::filesystem::path regression = RegressionMatrixPath(settings.atlas);
    error = ModelFileNotOpened(regression, "The File of regress parameters could not be opened");
    if (!error.empty()) return false;
    std::vector<MLREGPAR> records;
    if (!ReadRegressionMatrix(regression, n, slice, records, error)) return false;

    const std::filesystem::path synchronousFile = CausalConnectivityPath(settings.atlas, CausalKind::Synchronous);
    error = ModelFileNotOpened(synchronousFile, "The File of Synchoronous connectivity could not be opened");
    if (!error.empty()) return false;
    std::vector<PBCONNPR> synchronous, asynchronous;
    if (!ReadCausalConnectivity(synchronousFile, n, slice, synchronous, error)) return false;
    const std::filesystem::path asynchronousFile = CausalConnectivityPath(settings.atlas, CausalKind::Asynchronous);
    error = ModelFileNotOpened(asynchronousFile, "The File of Asynchoronous connectivity could not be opened");
    if (!error.empty()) return false;
    if (!ReadCausalConnectivity(asynchronousFile, n, slice, asynchronous, error)) return false;
    // Must come before the test, which is given only the synchronous array: the asynchronous links
    // reach it as the negated weights merged in here.
    MergeAsynchronousIntoSynchronous(synchronous, asynchronous);

    CORRECTPAR correct = NodalDegreeCorrection(settings, group);
    int stride = 0;
    const float* tested = processing.NodalDegOneSTtest(synchronous.data(), n, 1, &correct, stride);
    if (tested == nullptr) {
        error.clear();  // the library has said why
        return false;
    }
    // Copied so that the caller owns values it may change, as the 3D path does when it narrows the
    // table. With n = 84 that is 86 x 86 = 7396 floats.
    table.assign(tested, tested + static_cast<size_t>(n + 2) * static_cast<size_t>(n + 2));
    return true;
}

NodalDegreeOutcome RunNodalDegreeAnalysis(const NodalDegreeSettings& settings, KVQ_fMRIProcessing& processing,
                                          KVQ_Excel& excel, const AnalysisProgress& progress) {
    NodalDegreeOutcome outcome;
    const bool view = settings.output == NodalDegreeOutput::View3D;
    if (view && progress) progress(10, kNodalDegreeRunningLine);
    std::string error;
    const auto refuseSetting = [&outcome](const std::string& why) {
        outcome.message = why;
        outcome.refused = true;
        return outcome;
    };
    if (!CheckTypedField(settings.regions, kRegionsField, error) ||
        !CheckTypedField(settings.groupChoice, kGroupField, error))
        return refuseSetting(error);
    const int n = RegionCount(settings.atlas);
    const int region = ReadLeadingNumber(settings.regions);
    const int group = ReadLeadingNumber(settings.groupChoice);

    // A line for each result read whose study is not known, after the closing message.
    const auto withNote = [](std::string message, const std::vector<ModelResultFile>& read) {
        const std::string note = StudyNotKnownNote(read);
        return note.empty() ? message : message + "\n" + note;
    };
    // Taken before the group, level and study checks because it tests no group: a level outside
    // the allowed range does not stop a list count workbook. In 3D, choice 0 falls through to the
    // refusal below.
    if (!view && group == 0) {
        // Only the regression file is read.
        ModelResultFile regression;
        if (!WriteListCounts(settings, excel, outcome, regression)) return outcome;
        outcome.done = true;
        outcome.message =
            withNote(WorkbookWrittenMessage(kNodalDegreeWorkbookCompleted, outcome.workbook), {regression});
        return outcome;
    }
    if (group < 1 || group > 4)
        return refuseSetting(std::string(kGroupField) + ": group " + std::to_string(group) + " is no group; " +
                             (view ? "the connections of group 1, 2, 3 or 4 are shown."
                                   : "a workbook is written for group 1, 2, 3 or 4, or 0 for every subject's list "
                                     "counts."));
    if (view && (region < 1 || region > n))
        return refuseSetting(std::string(kRegionsField) + ": region " + std::to_string(region) + " is outside 1 to " +
                             std::to_string(n) + ".");
    // 0 and below render nothing and there may be no earlier picture to present; the numbers past the
    // renderings present the earlier picture again and stay.
    if (view && settings.views < 1)
        return refuseSetting("\"3D views\" " + std::to_string(settings.views) + " shows nothing: choose " +
                             (settings.outputs ? "1 to 13 or 16 to 18 for the region's out-connections."
                                               : "1 to 9 for the region's in-connections."));
    if (!CheckCorrectionLevel(settings.correct, error)) return refuseSetting(error);
    const int studySubjects = MeasuredStudySubjects(settings.atlas);
    if (studySubjects >= 0 && !CheckGroupInStudy(settings.groupSizes, group, studySubjects, error))
        return refuseSetting(error);
    // The group's slices of the three files are read together: they must be of one run of the model.
    const std::vector<ModelResultFile> model = ReadModelResults(settings.atlas);
    if (const std::string problem = ResultsOfOneRunProblem(model); !problem.empty()) {
        outcome.message = problem + ". Nothing was written.";
        return outcome;
    }
    std::vector<float> table;
    if (!NodalDegreeGroupTable(settings, group, processing, table, error)) {
        outcome.message = error;
        return outcome;
    }
    const int stride = n + 2;
    if (view) {
        NodalDegreeRendering rendering;
        rendering.region = region;
        rendering.sign = settings.asynchronous ? 1 : 0;
        rendering.regions = n;
        rendering.inputs = !settings.outputs;
        rendering.views = settings.views;
        // Narrows the table to the one region's connections, so it has to happen before the table
        // is moved into the rendering. The branch must also return before the workbook code, which
        // needs the full table.
        if (rendering.inputs)
            processing.InputNodalDeg(table.data(), stride, n, region);
        else
            processing.OutputNodalDeg(table.data(), stride, n, region);
        rendering.table = std::move(table);
        outcome.rendering = std::move(rendering);
        outcome.done = true;  // a picture has no closing message to say a study is not known
        return outcome;
    }
    outcome.workbook = NetworkMeasureFolder() / NodalDegreeTestWorkbookName(settings.atlas, group);
    std::error_code ignored;
    std::filesystem::create_directories(outcome.workbook.parent_path(), ignored);
    excel.BeginResultWorkbook(outcome.workbook, {"Nodal degree test"});
    // The second argument is 0 for Brodmann and 1 otherwise. Finish is not called when the sheet
    // fails, and either failure returns with done false and no message.
    if (excel.NodalDegOneSTExcel(table.data(), settings.atlas == ModelAtlas::Brodmann ? 0 : 1, stride) == 0 ||
        excel.FinishResultWorkbook() == 0)
        return outcome;
    outcome.done = true;
    outcome.message = withNote(WorkbookWrittenMessage(kNodalDegreeWorkbookCompleted, outcome.workbook), model);
    return outcome;
}
