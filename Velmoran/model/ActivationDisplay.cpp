/*
 * Turns a chosen activation file into a picture in the view or into a workbook. The settings are
 * checked first, so a refused run asks for no file; LoadChosenModel then picks the file, refreshes
 * the two kept image copies and loads the model. The model's activation records and matrix go to
 * the library, which returns a square table whose side it reports in `stride`. That table ends in
 * the workbook, in a shortest path drawn at once on this thread, or in a seed or region view that
 * runs as a launcher job. Both entry points share the loading and the path drawing.
 */
#include "model/ActivationDisplay.h"

#include "core/NetworkMeasureRun.h"
#include "document/VelmoranDoc.h"
#include "lumbrid/KVQ_Excel.h"
#include "model/ModelResultOrigins.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "platform/JobLauncher.h"
#include "platform/UserPrompts.h"
#include "quorvel/kvq_3dreconstruct.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/nifti_image.h"
#include "viewer/VelmoranView.h"

#include <mutex>
#include <span>

namespace {

const QString kActivationFilter = QStringLiteral("All Files (*.dat)|*.dat||");
const QString k3DRunning = QStringLiteral("3D visualization is running,it will take about a few minutes");
const QString k3DCompleted = QStringLiteral("3D visualization has been completed");

const char* AtlasName(ModelAtlas atlas) { return atlas == ModelAtlas::AAL ? "AAL" : "BA"; }

std::filesystem::path TemplatePath() { return DataRootPath("D:\\ZQV\\RenderTemplate\\ch2bet2multi181217181Mask.nii"); }
std::filesystem::path OpacityPath() { return DataRootPath("D:\\ZQV\\RenderTemplate\\GWCMask.dat"); }
std::filesystem::path LabelPath(ModelAtlas atlas) {
    return DataRootPath(atlas == ModelAtlas::AAL ? "D:\\ZQV\\RenderTemplate\\AALMNI2multi181217181Mask.nii"
                                                 : "D:\\ZQV\\RenderTemplate\\BAMNI2mut181217181Mask.nii");
}

void Tell(CVelmoranDoc& doc, const std::string& text) {
    if (!text.empty()) doc.Prompts().ShowMessage(QString::fromStdString(text));
}

// The closing note of a drawing or workbook made from files whose study is not known (none when known).
void TellStudyNote(CVelmoranDoc& doc, const std::string& note) {
    if (!note.empty()) doc.Prompts().ShowMessage(QString::fromStdString(note), MessageSeverity::Information);
}

// A setting no run can use: said before anything is read (a command-line run ends as refused).
void Refuse(CVelmoranDoc& doc, const std::string& text) { doc.Prompts().RefuseSetting(QString::fromStdString(text)); }

// Reads an image and puts a full copy of it into `copy` (made when null); the image read is given
// back to the NIfTI object at once, so runs do not pile images up.
bool RefreshCopy(CVelmoranDoc& doc, const std::filesystem::path& path, nifti_image*& copy) {
    KVQ_NIFTI_IO& io = *doc.m_pNiftiIO;
    nifti_image* image = io.nifti_image_read(path.string(), 1);
    // A null image and an image without voxel data are separate failures with separate reasons.
    // The reason is fetched before ReleaseImage is called.
    if (image == nullptr || image->data == nullptr) {
        const std::string reason = image == nullptr ? io.LastReadFailure() : std::string("it has no voxels");
        io.ReleaseImage(image);
        Tell(doc, path.string() + " could not be read: " + reason);
        return false;
    }
    // The old copy is freed only after the new image has been read, so a failed read leaves the
    // caller's previous copy in place. Setting the pointer to null keeps it from naming freed
    // memory and makes FullCopyInto allocate afresh.
    FreeNiftiImage(copy);
    copy = nullptr;
    const bool copied = FullCopyInto(copy, image) != nullptr;
    io.ReleaseImage(image);
    if (!copied) Tell(doc, "There is not enough memory for a copy of " + path.string() + ".");
    return copied;
}

// Steps shared by both buttons: the file chosen, the template and label copies refreshed, the model
// read. False after the message (none for a cancelled choice's "Opening file failed " alone).
bool LoadChosenModel(CVelmoranDoc& doc, const ModelAnalysisSettings& settings, KeptRenderImages kept,
                     ActivationModel& model, std::filesystem::path& file) {
    file = std::filesystem::path(doc.Prompts().ChooseOpenFile(kActivationFilter).toStdString());
    std::string error;
    // The test also turns away a folder or a path that no longer exists, with the same message as
    // a cancelled choice.
    if (file.empty() || !std::filesystem::is_regular_file(file)) {
        Tell(doc, kOpeningFileFailed);
        return false;
    }
    // This check needs only the file's name and the settings, so it comes before the two images
    // and the model files are read.
    if (!CheckDisplayedGroup(file, settings, error)) {
        Refuse(doc, error);
        return false;
    }
    // The label image depends on the atlas, which may have changed since the last run. The
    // template goes first; if it fails, the label copy is not touched.
    if (!RefreshCopy(doc, TemplatePath(), kept.templateCopy) || !RefreshCopy(doc, LabelPath(settings.atlas), kept.maskCopy))
        return false;
    if (!LoadActivationModel(file, settings, *doc.m_pfMRIProcessing, model, error)) {
        // The text can be empty when the library has already reported its refusal; Tell then shows
        // nothing, so the user does not get a second message.
        Tell(doc, error);
        return false;
    }
    return true;
}

// The shortest path is drawn on the window thread; the progress window shows it as it shows a job.
void ShowRendering(JobLauncher& progress) {
    JobOptions options;
    options.rangeLo = 1;
    options.rangeHi = 100;
    options.firstPosition = 10;
    progress.ShowWindowThreadWork(options, k3DRunning);
}

// Moves the bar to 100, the upper end of the range that ShowRendering set.
void ShowRenderingEnded(JobLauncher& progress) { progress.ShowWindowThreadWorkStep(100, k3DCompleted); }

// The path between two regions of the model through the raw table, drawn over the label copy with
// the normalised table (display mode 6).
bool ShowShortestPath(CVelmoranDoc& doc, CVelmoranView& view, ActivationModel& model, const float* realTable,
                      int first, int last, const nifti_image* maskCopy) {
    const int n = model.regions;
    KVQ_DTIProcessing& dti = *doc.m_pDTIProcessing;
    // The processing object is itself the lock, held until this function returns. The search hands
    // out `path` as a pointer that is still read by the 3D call and the view below, so releasing
    // the lock after the search would leave those uses uncovered.
    std::scoped_lock hold(dti);
    int* path = nullptr;
    int count = 0;
    float length = 0.0f;
    if (dti.DirectShortestPathBTPoints(first, last, n, realTable, &path, count, length) != 1) return false;
    int stride = 0;
    // The search has used the raw table; this second table, from the same activation records and
    // matrix, is only for drawing.
    const float* table = doc.m_pfMRIProcessing->ShortestPathActivECOut(model.activation.data(), model.Matrix(), n, stride);
    if (table == nullptr) return false;
    BACOORdPAR* nodes = nullptr;
    int width = 0, height = 0;
    // One factor is widened before multiplying, so the product is computed as size_t and not as
    // int.
    const size_t cells = static_cast<size_t>(stride) * stride;
    // A null path is passed as an empty span, whatever `count` says.
    if (doc.m_p3DReconstruct->ShortestPath3D(first, last, n, maskCopy, std::span<const int>(path, path ? count : 0),
                                             std::span<const float>(table, cells), &nodes, width, height) != 1)
        return false;
    // The view is given the nodes and the path before it is told to draw, and the display mode
    // changes last, so a run that fails earlier keeps the former mode.
    view.SetShortestPathInfo(nodes, n, path, count, width, height, length);
    view.DrawShortestPathView();
    doc.m_nDisplayMode = kDisplayShortestPath;
    return true;
}

}  // namespace

std::filesystem::path ActivationTableWorkbook(ModelAtlas atlas, const std::filesystem::path& activationFile) {
    // A file "Sub3.dat" with the Brodmann atlas gives "ActivationTable_BA_Sub3.xlsx". The folder
    // of the activation file plays no part, so files of the same name in different folders share
    // one workbook path.
    return NetworkMeasureFolder() /
           ("ActivationTable_" + std::string(AtlasName(atlas)) + "_" + activationFile.stem().string() + ".xlsx");
}

bool ViewRenders(int views) { return views >= 1; }

bool RunActivationDisplay(CVelmoranDoc& doc, CVelmoranView& view, JobLauncher& progress,
                          const ModelAnalysisSettings& settings, KeptRenderImages kept) {
    const int n = RegionCount(settings.atlas);
    // The views value matters only for pictures: with "Excel" chosen, even 0 passes the test
    // below.
    const int v = settings.views;
    // What the run cannot do is said before anything is read.
    if (!settings.excel && !ViewRenders(v)) {
        Refuse(doc, "\"3D views\" " + std::to_string(v) +
                        " shows nothing: choose 1 to 13 or 16 to 19 (region views), 20 (seeds) or 21 (shortest path).");
        return false;
    }
    int first = 0, last = 0;
    std::string error;
    // Only view 21 needs two region numbers. View 20 hands the same field to the view as text, and
    // the other views do not use it.
    if (!settings.excel && v == 21 &&
        !ReadTwoRegions(settings.regions, n, "Choice of brain regions", first, last, error)) {
        Refuse(doc, error);
        return false;
    }
    ActivationModel model;
    std::filesystem::path file;
    if (!LoadChosenModel(doc, settings, kept, model, file)) return false;

    KVQ_fMRIProcessing& processing = *doc.m_pfMRIProcessing;
    int stride = 0;
    // Pictures 1 to 4 use the ActivECOut table; the workbook and views from 5 up use the raw one,
    // which the path search of view 21 also needs.
    const bool scaled = !settings.excel && v <= 4;
    float* table = scaled ? processing.ActivECOut(model.activation.data(), model.Matrix(), n, 0, stride)
                          : processing.RealActivECOut(model.activation.data(), model.Matrix(), n, 0, stride);
    if (table == nullptr) return false;
    const size_t cells = static_cast<size_t>(stride) * stride;

    if (settings.excel) {
        KVQ_Excel& excel = *doc.m_pExcel;
        // The error code overload reports a failure without throwing; the run goes on, and its
        // outcome rests on the result of ActivEFCExcelOut.
        std::error_code ignored;
        std::filesystem::create_directories(NetworkMeasureFolder(), ignored);
        // The target path is set here because the output call below takes no path.
        excel.BeginResultWorkbook(ActivationTableWorkbook(settings.atlas, file), {file.stem().string()});
        if (excel.ActivEFCExcelOut(table, settings.atlas == ModelAtlas::AAL ? 1 : 0, stride) != 1) return false;
        const std::string note = ActivationStudyNote(file, settings.atlas);
        // The study note joins this message as a second line, so a workbook run closes with a
        // single message.
        doc.Prompts().ShowMessage(QStringLiteral("Output excel file is over") +
                                      (note.empty() ? QString() : QLatin1Char('\n') + QString::fromStdString(note)),
                                  MessageSeverity::Information);
        return true;
    }

    if (v == 21) {
        // Declared before the progress window is shown, so its destructor runs on return whether
        // or not the path could be drawn.
        const WindowThreadWorkScope ended(progress);
        ShowRendering(progress);
        const bool shown = ShowShortestPath(doc, view, model, table, first, last, kept.maskCopy);
        if (shown) ShowRenderingEnded(progress);
        if (shown) TellStudyNote(doc, ActivationStudyNote(file, settings.atlas));
        return shown;
    }
    // The views whose work grows with the values run as a job of the launcher, its window in front.
    RenderingRun run;
    run.launcher = &progress;
    run.options.what = QStringLiteral("draw the 3D view");
    run.options.rangeLo = 1;
    run.options.rangeHi = 100;
    run.options.firstPosition = 10;
    run.options.remainLine = k3DRunning;
    // `progress` and `doc` are captured by reference and must outlive the job. The note is built
    // now and held by value, because `file` ends with this function. A job that is not accepted
    // shows neither the closing line nor the note.
    run.done = [&progress, &doc, note = ActivationStudyNote(file, settings.atlas)](bool accepted) {
        if (!accepted) return;
        ShowRenderingEnded(progress);
        TellStudyNote(doc, note);
    };
    if (v == 20) {
        view.ShowSeedRayCasting3D(settings.regions, stride, OpacityPath().string(), kept.templateCopy, kept.maskCopy,
                                  run);
    } else {
        // Values other than 20 and 21 arrive here, including 14, 15 and those from 22 up. The span
        // covers the whole stride x stride table.
        view.ShowBRECRayCasting3D(settings.asynchronous ? 1 : 0, stride, OpacityPath().string(), kept.templateCopy,
                                  kept.maskCopy, std::span<const float>(table, cells), v, run);
    }
    return true;
}

bool RunShortestPath3D(CVelmoranDoc& doc, CVelmoranView& view, JobLauncher& progress,
                       const ModelAnalysisSettings& settings, KeptRenderImages kept) {
    const int n = RegionCount(settings.atlas);
    int first = 0, last = 0;
    std::string error;
    // Reads the field for this button, not "Choice of brain regions". Its default "1" has no comma
    // and is refused, so the user must enter two regions first.
    if (!ReadTwoRegions(settings.spRegions, n, "Brain regions of SP", first, last, error)) {
        Refuse(doc, error);
        return false;
    }
    ActivationModel model;
    std::filesystem::path file;
    if (!LoadChosenModel(doc, settings, kept, model, file)) return false;
    int stride = 0;
    // The search reads the raw table, whatever "3D views" holds.
    const float* table = doc.m_pfMRIProcessing->RealActivECOut(model.activation.data(), model.Matrix(), n, 0, stride);
    if (table == nullptr) return false;
    const WindowThreadWorkScope ended(progress);
    ShowRendering(progress);
    const bool shown = ShowShortestPath(doc, view, model, table, first, last, kept.maskCopy);
    if (shown) ShowRenderingEnded(progress);
    if (shown) TellStudyNote(doc, ActivationStudyNote(file, settings.atlas));
    return shown;
}
