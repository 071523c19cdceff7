/*
 * Builds each batch command as a BatchWork, a set of callbacks that share one run object through a
 * shared_ptr. Listing the items records the chosen folder or the subjects in that run, begin reads
 * the inputs or opens the collection, and each step handles one item and returns an empty string
 * or the reason it failed. The closing note then reports from what the steps counted. Each factory
 * call makes a new run, so library objects and counters are not carried from one run to the next.
 * The Brodmann-area rendering takes no part in this and calls the view directly.
 */
#include "batch/WorkbookCollectorCommands.h"

#include "batch/CovariateImages.h"
#include "batch/NumberedFileList.h"
#include "core/ResultWorkbookNames.h"
#include "core/StructuralConnectivityFiles.h"
#include "document/VelmoranDoc.h"
#include "lumbrid/KVQ_Excel.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "velmoran_common/message_sink.h"
#include "viewer/VelmoranView.h"

#include <QWidget>

namespace {

// Areas are numbered 1 to 84 and stored at area - 1. The closing note of the volumes job spells
// the number out as text, so the two must change together.
constexpr int kAreas = 84;
// Each voxel of the voxel-count files is 2 mm on a side, as the fibre builder's label images are.
constexpr int64_t kVoxelVolume = 8;

// One collecting command. The id chooses the collection's file name as well as the library calls
// that read the inputs.
struct Collector {
    int id;
    const char* finished;
    const char* what;
};

// The job factories in AddCommands keep references to these entries, which therefore need static
// storage. A new entry also needs its own case in CollectionWork: the default there is the
// probability reader, which goes with a different initialisation.
const Collector kCollectors[] = {
    {ID_OUTPUT_SINGLE_CCOEF_EXCEL, "Outputing the single correlation coefficient of BAs finish",
     "collect the single correlation coefficient workbooks"},
    {ID_OUTPUT_FC_PROBABILITY, "Outputing the probabilty of FC finish", "collect the FC probability workbooks"},
    {ID_OUTPUT_GLOBAL_CCOEF, "Outputing the global correlation coefficient of BAs finish",
     "collect the global correlation coefficient workbooks"},
};

// The collections of all three collectors: none is ever collected as an input.
std::vector<std::string> CollectionNames() {
    std::vector<std::string> names;
    for (const Collector& collector : kCollectors) names.push_back(ResultWorkbookName(collector.id));
    return names;
}

// What a run of 32830 holds on its worker.
struct AreaVolumeRun {
    // The library keeps the address of `kept`, so a run is held by pointer and not copied. `kept`
    // is declared before `excel` and so outlives it on destruction.
    AreaVolumeRun() { excel.SetMessageSink(&kept); }
    std::filesystem::path folder;
    std::vector<AreaVoxelCounts> counts;  // by area - 1
    // One slot is filled per step, and the whole row is handed over in the last.
    float volumes[kAreas] = {};
    RecordingSink kept;
    KVQ_Excel excel;
    std::filesystem::path workbook;
    bool written = false;
};

// What a run of a collector holds on its worker.
struct CollectorRun {
    CollectorRun() { excel.SetMessageSink(&kept); }
    std::filesystem::path collection;
    // Files listed, which tells a step whether its file is the last.
    int count = 0;
    // Files read successfully; a failed one counts in `count` but not here.
    int collected = 0;
    RecordingSink kept;
    KVQ_Excel excel;
};

// What a run of 32829 holds on its worker.
struct CovariateRun {
    // Both libraries report into the one sink, which is declared before them and so is destroyed
    // after them.
    CovariateRun() {
        excel.SetMessageSink(&kept);
        nifti.SetMessageSink(&kept);
    }
    // A subject's position here is also the position of its value and its cell.
    std::vector<BatchItem> subjects;
    // May be longer than `subjects`, never shorter once begin has succeeded.
    std::vector<float> values;        // by subject
    std::vector<std::string> cells;  // the workbook cell of each value ("A2")
    std::filesystem::path outputFolder;
    RecordingSink kept;
    KVQ_Excel excel;
    KVQ_NIFTI_IO nifti;
    int written = 0;
};

// Gives the first item equal in both path and name, or items.size() when there is none, which the
// caller must test before indexing.
size_t ItemIndex(const std::vector<BatchItem>& items, const BatchItem& item) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].path == item.path && items[i].name == item.name) return i;
    return items.size();
}

// The captions of these jobs: the closing text and what the items are called.
BatchCaptions CollectorCaptions(const char* finished, const char* itemsNoun, bool emptyListFinishes) {
    BatchCaptions captions;
    captions.running = QStringLiteral("Procedure is running, please waiting ....");
    captions.firstPosition = 5;
    captions.scale = ProgressScale::FiveToHundred;
    captions.finished = QString::fromUtf8(finished);
    captions.itemsNoun = QString::fromUtf8(itemsNoun);
    captions.emptyListFinishes = emptyListFinishes;
    return captions;
}

BatchWork AreaVolumesWork() {
    auto run = std::make_shared<AreaVolumeRun>();
    BatchWork work;
    work.what = QStringLiteral("write the volumes of the Brodmann areas");
    work.listItems = [run](const std::filesystem::path& chosen) {
        // begin and the steps are not given the chosen folder, so the listing stores it for them.
        run->folder = chosen;
        std::vector<BatchItem> items;
        // The step gets the area back by dropping the first two characters: "BA17" gives area 17,
        // stored at index 16. The prefix must stay two characters long.
        for (int area = 1; area <= kAreas; ++area) items.push_back({chosen, "BA" + std::to_string(area)});
        return items;
    };
    work.begin = [run](JobContext& context) {
        // Every area's voxel counts are read before anything is written.
        run->counts.assign(kAreas, AreaVoxelCounts{});
        for (int area = 1; area <= kAreas; ++area) {
            const std::filesystem::path path = AreaFilePath(run->folder, area, AreaFile::Pixels);
            std::string problem;
            if (!ReadAreaVoxelCounts(path, run->counts[static_cast<size_t>(area - 1)], problem)) {
                context.ShowMessage(std::string(AreaFileFailure(AreaFile::Pixels)) + problem,
                                    std::string(), MessageSeverity::Error);
                return false;
            }
        }
        run->workbook = run->folder / ResultWorkbookName(ID_OUTPUT_BA_VOLUMES_EXCEL);
        run->excel.BeginResultWorkbook(run->workbook, {run->folder.filename().string()});
        return true;
    };
    work.step = [run](const BatchItem& item, JobContext&) -> std::string {
        const int area = std::stoi(item.name.substr(2));
        const AreaVoxelCounts& counts = run->counts[static_cast<size_t>(area - 1)];
        // Summed in 64 bits, since many 32-bit counts together could overflow 32.
        int64_t sum = 0;
        for (int32_t m : counts.counts) sum += m;
        // Mean count times voxel volume: three records of 100, 120 and 140 voxels sum to 360, and
        // 8 * 360 / 3 gives 960 mm^3. The 1e-6 shifts that negligibly and keeps a file without
        // records from dividing by zero.
        run->volumes[area - 1] =
            static_cast<float>(static_cast<double>(kVoxelVolume * sum) / (counts.RecordCount() + 1e-6));
        // The workbook is written once, by the step of area 84, and relies on the earlier steps
        // having filled their slots. A run that ends sooner writes no volumes.
        if (area != kAreas) return {};
        run->kept.Clear();
        if (run->excel.OutputExcel(run->volumes, 0, 1) != 1) return run->excel.LastFailure();
        run->written = true;
        return {};
    };
    work.closingNote = [run] {
        return run->written ? "84 area volumes written to " + run->workbook.string() : std::string("Nothing was written.");
    };
    return work;
}

// Opens the collection in begin, adds one workbook per step and closes it in end.
BatchWork CollectionWork(const Collector& collector) {
    const int commandId = collector.id;
    auto run = std::make_shared<CollectorRun>();
    const bool probability = commandId == ID_OUTPUT_FC_PROBABILITY;
    BatchWork work;
    work.what = QString::fromUtf8(collector.what);
    work.listItems = [run, commandId](const std::filesystem::path& chosen) {
        run->collection = chosen / ResultWorkbookName(commandId);
        std::vector<BatchItem> items;
        const FileTable table = ListNumberedFiles(chosen, CollectionNames());
        for (int i = 0; i < table.count; ++i) {
            const std::filesystem::path path = table.ListedFile(static_cast<size_t>(i));
            items.push_back({path, path.filename().string()});
        }
        run->count = static_cast<int>(items.size());
        return items;
    };
    work.begin = [run, probability](JobContext&) {
        // The probability collection has its own pair of calls; end must choose by the same flag.
        if (probability) run->excel.PExcelInitialize(run->collection);
        else
            run->excel.ReadOutputExcelInitialize(run->collection);
        return true;
    };
    // Shared because a lambda's captured copy is const, and copies of the step must go on with the
    // same count.
    auto index = std::make_shared<int>(0);
    work.step = [run, index, commandId](const BatchItem& item, JobContext&) -> std::string {
        // Counts files tried, not files collected. With three files of which the second fails, the
        // third still gets index 2 and isLast 1.
        const int i = (*index)++;
        int isLast = i == run->count - 1 ? 1 : 0;
        run->kept.Clear();
        int result = 0;
        switch (commandId) {
            case ID_OUTPUT_SINGLE_CCOEF_EXCEL: result = run->excel.ReadandOutputSingleCCoefExcel(item.path, i, isLast); break;
            case ID_OUTPUT_GLOBAL_CCOEF: result = run->excel.ReadandOutputGlobalCCoefExcel(item.path, i, isLast); break;
            default: result = run->excel.ReadandOutputPExcel(item.path, isLast); break;
        }
        // The failure text belongs to this file alone; the collected count stays as it was.
        if (result != 1) return run->excel.LastFailure();
        ++run->collected;
        return {};
    };
    work.end = [run, probability] {
        if (probability) run->excel.PExcelUninitialize();
        else
            run->excel.ReadOutputExcelUninitialize();
    };
    work.closingNote = [run] {
        if (run->collected == 0) return std::string("No workbook collected.");
        return std::to_string(run->collected) + (run->collected == 1 ? " workbook" : " workbooks") + " collected in " +
               run->collection.string();
    };
    return work;
}

BatchWork CovariantImagesWork() {
    auto run = std::make_shared<CovariateRun>();
    BatchWork work;
    work.what = QStringLiteral("make the covariate images");
    work.writesUnderDataRoot = true;  // reads the data root's Edu.xlsx and writes under the root
    work.listItems = [run](const std::filesystem::path& chosen) {
        // Kept in listing order, which pairs the first folder with the first covariate value.
        run->subjects = SubjectFolderItems(chosen);
        return run->subjects;
    };
    work.begin = [run](JobContext& context) {
        // The covariate of every subject is read, and checked to be there, before any image.
        const std::filesystem::path workbook = CovariateWorkbookPath();
        float* values = nullptr;
        int count = 0;
        run->kept.Clear();
        if (run->excel.ReadAgeEduExcel(workbook, &values, count) != 1) {
            context.ShowMessage(run->excel.LastFailure(), std::string(), MessageSeverity::Error);
            return false;
        }
        // Steps index the values by subject without a further check, so too few must stop the run
        // here. Twelve values for ten folders pass, and the last two go unused.
        if (count < static_cast<int>(run->subjects.size())) {
            context.ShowMessage(workbook.string() + " holds " + std::to_string(count) + " covariate values for " +
                                    std::to_string(run->subjects.size()) + " subject folders; nothing was written.",
                                std::string(), MessageSeverity::Error);
            return false;
        }
        // Copied into the run, so the steps do not depend on the library's pointer.
        run->values.assign(values, values + count);
        run->cells.clear();
        for (int p = 0; p < count; ++p) run->cells.push_back(run->excel.CovariateCell(p));
        run->outputFolder = CovariateOutputFolder();
        return true;
    };
    work.step = [run](const BatchItem& item, JobContext&) -> std::string {
        // Looked up by item rather than counted, so a subject that fails cannot shift the values
        // of those after it.
        const size_t p = ItemIndex(run->subjects, item);
        if (p >= run->subjects.size()) return "it is not a subject of the study";
        // A covariate the image's byte cannot hold refuses the subject before anything of it is read.
        if (!CovariateFitsByte(run->values[p]))
            return CovariateOutsideByte(run->values[p], run->cells[p], CovariateWorkbookPath());
        SubjectSegments segments;
        if (std::string missing = FindSubjectSegments(item.path, segments); !missing.empty()) return missing;
        std::filesystem::path written;
        run->kept.Clear();
        // Subjects are numbered from 1 here, so index 0 is passed as 1. The conversion to a byte
        // relies on the range check above.
        const std::string failed = WriteCovariateImage(run->nifti, segments, static_cast<int>(p) + 1,
                                                       CovariateByte(run->values[p]), run->outputFolder, written);
        if (!failed.empty()) return failed;
        ++run->written;
        return {};
    };
    work.closingNote = [run] {
        if (run->written == 0) return std::string("No covariate image written.");
        return std::to_string(run->written) + (run->written == 1 ? " covariate image" : " covariate images") +
               " written to " + run->outputFolder.string();
    };
    return work;
}

}  // namespace

// The window is the QObject parent and deletes this object with its other children.
WorkbookCollectorCommands::WorkbookCollectorCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window)
    : QObject(&window), m_view(view), m_jobs(doc, view) {}

void WorkbookCollectorCommands::AddCommands(CommandTable& table) {
    m_jobs.Add(table, ID_OUTPUT_BA_VOLUMES_EXCEL, "write the volumes of the Brodmann areas",
               CollectorCaptions("Outputing the voluems of BAs finish", "areas", false), [] { return AreaVolumesWork(); });
    // The reference captured is to the table's entry, not to the loop variable, so it stays valid
    // after the loop.
    for (const Collector& collector : kCollectors)
        m_jobs.Add(table, collector.id, collector.what, CollectorCaptions(collector.finished, "files", true),
                   [&collector] { return CollectionWork(collector); });
    m_jobs.Add(table, ID_OBTAIN_COVARIANT_IMAGES, "make the covariate images of a study",
               CollectorCaptions("Obtaining Covariant Nim finish", "subjects", false),
               [] { return CovariantImagesWork(); });
    // The callback holds `this`, so this object must still exist whenever the table runs the
    // command.
    table.Add(CommandTarget::Document, ID_RENDER_BA_3D, "render the Brodmann areas",
              [this] { m_view.ShowBARayCasting3D(1); });
}
