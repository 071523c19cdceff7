/*
 * Measures, for every subject of the model, the length of the shortest path between two regions
 * over a table made from its task activation and connectivity, and writes one workbook row per
 * subject. The parsers turn typed region lists into zero-based indexes;
 * ShortestPathSettingsProblem runs them on the settings alone, and RunShortestPathRows runs them
 * again. That run checks the model files, the task file and the typed regions before it begins the
 * workbook. It then takes each subject through activation, merged connectivity and path search, in
 * that fixed order.
 */
#include "model/ShortestPathSpreadsheet.h"

#include "core/NetworkMeasureRun.h"
#include "core/StudyFolders.h"
#include "core/TaskSignalFiles.h"
#include "lumbrid/KVQ_Excel.h"
#include "model/ModelResultOrigins.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>

namespace {

const char* AtlasName(ModelAtlas atlas) { return atlas == ModelAtlas::AAL ? "AAL" : "BA"; }

// One comma-separated list: each entry's leading number - 1, in the order typed. A trailing comma
// starts no entry; an empty text is an empty list.
bool ParseList(const std::string& text, int n, int capacity, std::vector<int>& indexes, std::string& error) {
    indexes.clear();
    size_t start = 0;
    while (start < text.size()) {
        // An empty entry between commas is refused, while a trailing comma just ends the loop:
        // "3,5," gives indexes 2 and 4, "3,,5" an error.
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string entry = text.substr(start, comma - start);
        start = comma + 1;
        size_t p = entry.find_first_not_of(" \t");
        // A sign is stepped over so that a signed number reaches the range check instead of being
        // called no number. Only the first character after it has to be a digit, so "12x" is taken
        // as 12.
        if (p != std::string::npos && (entry[p] == '+' || entry[p] == '-')) ++p;
        if (p == std::string::npos || p >= entry.size() || !std::isdigit(static_cast<unsigned char>(entry[p]))) {
            error = "\"Choice of brain regions\" holds the entry \"" + entry + "\", which is no region number.";
            return false;
        }
        const int number = ReadLeadingNumber(entry);
        if (number < 1 || number > n) {
            error = "\"Choice of brain regions\" names region " + std::to_string(number) +
                    "; the atlas has regions 1 to " + std::to_string(n) + ".";
            return false;
        }
        // Checked before the append, so a list never outgrows capacity; both callers copy it into
        // a fixed nIndex array with no check of their own. Repeated regions are kept and count
        // towards it.
        if (static_cast<int>(indexes.size()) == capacity) {
            error = "\"Choice of brain regions\" names more than " + std::to_string(capacity) + " regions in one list.";
            return false;
        }
        indexes.push_back(number - 1);
    }
    return true;
}

}  // namespace

// Takes region numbers counted from 1, so a caller holding indexes adds 1 first: BA with 3 and 17
// gives "ShortestPath_BA_3-17.xlsx".
std::filesystem::path ShortestPathWorkbook(ModelAtlas atlas, int firstRegion, int lastRegion) {
    return NetworkMeasureFolder() / ("ShortestPath_" + std::string(AtlasName(atlas)) + "_" +
                                     std::to_string(firstRegion) + "-" + std::to_string(lastRegion) + ".xlsx");
}

// Parses into a local list first, so single keeps its old content when the text is refused.
// Semicolons do not split here: "5;7,9" is two entries and gives indexes 4 and 8. Empty text is
// accepted with nChosen 0.
bool ParseTaskRegions(const std::string& text, int n, MASKPAR& single, std::string& error) {
    std::vector<int> indexes;
    if (!ParseList(text, n, 200, indexes, error)) return false;
    single = MASKPAR{};
    single.nRegionCount = n;
    single.nChosen = static_cast<int32_t>(indexes.size());
    std::copy(indexes.begin(), indexes.end(), single.nIndex);
    return true;
}

bool ParseTaskRegions(const std::string& text, int n, MULTITASKBRPAR& multiple, std::string& error) {
    // Lists 1 and 2 end at a semicolon; in list 3 a semicolon is part of an entry, which reads as the
    // number before it.
    multiple = MULTITASKBRPAR{};
    multiple.nRegionCount = n;
    std::string rest = text;
    // For "1,2;;4" the passes store indexes 0 and 1, then an empty list, then 3. The loop ends
    // once nothing follows the last semicolon, and the modes not reached keep what the reset above
    // gave them. Results are stored as they come, so a refused text can leave multiple partly
    // filled.
    for (int mode = 0; mode < 3; ++mode) {
        std::string list = rest;
        rest.clear();
        if (mode < 2) {
            const size_t semicolon = list.find(';');
            if (semicolon != std::string::npos) {
                rest = list.substr(semicolon + 1);
                list.resize(semicolon);
            }
        }
        std::vector<int> indexes;
        if (!ParseList(list, n, 50, indexes, error)) return false;
        multiple.stMode[mode].nChosen = static_cast<int32_t>(indexes.size());
        std::copy(indexes.begin(), indexes.end(), multiple.stMode[mode].nIndex);
        if (rest.empty()) break;
    }
    return true;
}

std::string ShortestPathSettingsProblem(const ModelAnalysisSettings& settings) {
    const int n = RegionCount(settings.atlas);
    std::string error;
    MASKPAR single;
    MULTITASKBRPAR multiple;
    if (settings.multipleModes ? !ParseTaskRegions(settings.regions, n, multiple, error)
                               : !ParseTaskRegions(settings.regions, n, single, error))
        return error;
    int first = 0, last = 0;
    if (!ReadTwoRegions(settings.spRegions, n, "Brain regions of SP", first, last, error)) return error;
    return {};
}

bool RunShortestPathRows(const ModelAnalysisSettings& settings, KVQ_fMRIProcessing& processing,
                         KVQ_DTIProcessing& dti, KVQ_Excel& excel, ShortestPathRows& rows, std::string& error,
                         const std::function<void(int, int)>& subjectDone) {
    error.clear();
    rows = ShortestPathRows{};
    const int n = RegionCount(settings.atlas);
    CORRECTPAR correct;
    correct.nGrpCorrectMethod = settings.correctionMethod;
    correct.fAlpha = settings.alpha;
    correct.nRegionCount = n;
    std::copy(settings.groupSizes, settings.groupSizes + 4, correct.nGrpSize);
    correct.nActCorrectMethod = settings.correctionMethod;
    correct.fActAlpha = settings.alpha;

    const std::filesystem::path files[3] = {CausalConnectivityPath(settings.atlas, CausalKind::Synchronous),
                                            CausalConnectivityPath(settings.atlas, CausalKind::Asynchronous),
                                            RegressionMatrixPath(settings.atlas)};
    for (const auto& file : files) {
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(file, ignored)) {
            error = kModelFileNotOpened;
            return false;
        }
    }
    if (const std::string problem = ResultsOfOneRunProblem(ReadModelResults(settings.atlas)); !problem.empty()) {
        error = problem + ". Nothing was written.";
        return false;
    }
    int subjects = 0;
    if (!CountSubjects(files[0], CausalBlockBytes(n), subjects, error)) return false;
    if (subjects == 0) {
        error = "The model file " + files[0].string() + " holds no subject, so no path was measured.";
        return false;
    }
    // Every file is checked before the first row: the causal files hold the subjects, and every
    // regression record is sound. The subjects are then read one at a time, into buffers that stay
    // in the cache, rather than all files at once into memory the system has to map afresh.
    const SubjectSlice all{0, subjects};
    if (!CheckSubjectSlice(files[1], CausalBlockBytes(n), all, error) ||
        !CheckSubjectSlice(files[2], RegressionBlockBytes(n), all, error))
        return false;
    std::vector<MLREGPAR> regression;
    // This pass keeps nothing: it fails on a bad record before the workbook is begun, and the main
    // loop reads each record again.
    for (int s = 0; s < subjects; ++s)
        if (!ReadRegressionMatrix(files[2], n, SingleSubject(s + 1), regression, error)) return false;

    MASKPAR single;
    MULTITASKBRPAR multiple;
    TASKPARSSINGLEMODE singleTask;
    TASKPARSMULTIPLEMODES multipleTask;
    const std::filesystem::path taskFile =
        settings.multipleModes ? TaskSignalMultipleModesPath() : TaskSignalSingleModePath();
    {
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(taskFile, ignored)) {
            error = kTaskFileNotOpened;
            return false;
        }
    }
    // Only the pair of structures for the chosen mode is filled, and the loop below must pick by
    // the same flag.
    if (settings.multipleModes ? !ReadTaskSignalMultipleModes(taskFile, multipleTask, error) ||
                                     !ParseTaskRegions(settings.regions, n, multiple, error)
                               : !ReadTaskSignalSingleMode(taskFile, singleTask, error) ||
                                     !ParseTaskRegions(settings.regions, n, single, error))
        return false;
    int first = 0, last = 0;
    if (!ReadTwoRegions(settings.spRegions, n, "Brain regions of SP", first, last, error)) return false;

    std::vector<std::string> names;
    for (int s = 1; s <= subjects; ++s) names.push_back("Subject " + std::to_string(s));
    std::error_code ignored;
    std::filesystem::create_directories(NetworkMeasureFolder(), ignored);
    // The rows are kept and written once, with the last one (a write per row would rewrite the
    // table S times); the object writes after every result again for whoever uses it next.
    struct WriteOnceAtTheEnd {
        KVQ_Excel& excel;
        // Every return after this object exists passes through here, early ones included, so the
        // day-long interval cannot stay behind on the shared object. The rows are finished before
        // the interval goes back to zero.
        ~WriteOnceAtTheEnd() {
            excel.FinishResultWorkbook();  // rows of a run that stopped are not held back for a later run
            excel.SetResultWorkbookWriteInterval(std::chrono::steady_clock::duration::zero()); }
    } writeOnce{excel};
    excel.SetResultWorkbookWriteInterval(std::chrono::hours(24));
    rows.workbook = ShortestPathWorkbook(settings.atlas, first + 1, last + 1);
    excel.BeginResultWorkbook(rows.workbook, names);

    // Held until the function returns, so subjectDone is called with it held and must not wait for
    // another thread that needs dti. Being declared after writeOnce, it is released before the
    // workbook is finished.
    std::scoped_lock hold(dti);
    // One buffer serves all subjects without clearing, because each writes the same cell, that of
    // last; the other columns stay 0.
    std::vector<float> row(static_cast<size_t>(n), 0.0f);
    std::vector<PBCONNPR> matrix, links;
    for (int s = 0; s < subjects; ++s) {
        const SubjectSlice subject = SingleSubject(s + 1);
        if (!ReadRegressionMatrix(files[2], n, subject, regression, error) ||
            !ReadCausalConnectivity(files[0], n, subject, matrix, error) ||
            !ReadCausalConnectivity(files[1], n, subject, links, error))
            return false;
        MLREGPAR* model = regression.data();
        ACTIVEPAR* activation = settings.multipleModes
                                    ? processing.SubMultiTask_Activity(&multiple, &multipleTask, model, &correct)
                                    : processing.SubSingleTask_Activity(&single, &singleTask, model, &correct);
        // Library failures in this loop return false without putting a text in error here, unlike
        // the file reads above.
        if (activation == nullptr) return false;
        // The merge has to come before the path table is built, since RealActivECOut gets matrix
        // alone and would miss the asynchronous links.
        MergeAsynchronousIntoSynchronous(matrix, links);
        if (processing.MLRParToPbConnMatrixNew(n, 1, matrix.data(), model) != 1) return false;
        int stride = 0;
        const float* table = processing.RealActivECOut(activation, matrix.data(), n, 0, stride);
        int* path = nullptr;
        int count = 0;
        float length = 0.0f;
        if (table == nullptr || dti.DirectShortestPathBTPoints(first, last, n, table, &path, count, length) != 1)
            return false;
        row[static_cast<size_t>(last)] = length;
        if (excel.OutputMaskExcel(row.data(), n, s, s == subjects - 1 ? 1 : 0) != 1) return false;
        // Counted only after the row was taken, so on an early return lengths[k] still belongs to
        // Subject k + 1 and subjects equals the number of lengths.
        rows.lengths.push_back(length);
        rows.subjects = s + 1;
        if (subjectDone) subjectDone(s + 1, subjects);
    }
    return true;
}
