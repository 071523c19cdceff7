// The Brodmann-area fibre connectivity commands of the document: the voxel index file of a
// Brodmann label image, the fibre connectivity file "BAConn.dat" and its analysis, the reading of a
// chosen workbook, and the command id kept without any work. The DTI and spreadsheet libraries do
// the work and say why when they cannot.
//
// "BAConn.dat" (under the data root's WorkSpace/Template) holds one record per subject, back to
// back, without a header: 84 x 84 little-endian int32 fibre counts, row-major, element i * 84 + j
// for the Brodmann regions i + 1 and j + 1 (core/StructuralConnectivityFiles.h reads it). The
// file command writes a one-record file, replacing whatever was there; the analysis reads record 0.
#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "core/ResultWorkbookNames.h"
#include "document/DocumentView.h"
#include "document/VelmoranDoc.h"
#include "lumbrid/KVQ_Excel.h"
#include "core/NetworkMeasureRun.h"
#include "core/StructuralConnectivityFiles.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "platform/JobLauncher.h"
#include "platform/UserPrompts.h"
#include "velmoran_common/atomic_file.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/nifti_image.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const QString kNiftiImageFilter = QStringLiteral("(Nifti image)(*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|(All Images)(*.*)|*.*||");
const QString kDatFileFilter = QStringLiteral("(Nifti image)(*.dat)|*.dat|(All Images)(*.*)|*.*||");
const QString kAllFilesFilter = QStringLiteral("(All Files)(*.*)|*.*||");

constexpr int kBrodmannNetworkMode = 0;  // the Brodmann-area network of the connectivity files
// The analysed network keeps the strongest tenth of the region pairs.
constexpr float kAnalysisSparsity = 0.1f;

// The steps of the connectivity file job, for its progress bar.
enum ConnectivityFileStep : int { kTracked = 1, kCounted, kWritten };

// The work of the connectivity file command, on the job's thread: FACT tracking of the two files
// on the grid of the tracking header template, the fibre counts between the Brodmann areas of the
// data root's label image, and "BAConn.dat" written whole as its one record. The DTI object is held
// for the whole run; its failures have reached the person through its own message sink.
bool WriteBrodmannConnectivityFile(KVQ_DTIProcessing& dti, const nifti_image& headerTemplate,
                                   const std::string& faPath, const std::string& directionPath, JobContext& context) {
    std::filesystem::path connectivityFile;
    int regions = 0;
    TemplateConnectivityFile(kBrodmannNetworkMode, connectivityFile, regions);

    std::scoped_lock hold(dti);
    nifti_image* tracking = dti.FibreFactTrack(faPath, &headerTemplate, directionPath);
    if (tracking == nullptr) return false;
    context.ReportProgress(kTracked);
    const int* counts =
        dti.ObtainBAFibrConnInfo(DataRootPath(R"(D:\WorkSpace\Template\BAMask.nii)").string(), tracking);
    // The counts are all that is kept of the tracking; the picture is not shown.
    dti.ReleaseImage(tracking);
    if (counts == nullptr) return false;
    context.ReportProgress(kCounted);
    std::string cause;
    if (!WriteBytesAtomically(connectivityFile, counts, sizeof(int32_t) * regions * regions, &cause)) {
        context.ShowMessage("Creating BA Fibre connnectivity file failed: " + connectivityFile.string() + ": " + cause,
                            "", MessageSeverity::Warning);
        return false;
    }
    context.ReportProgress(kWritten);
    context.ShowMessage("Writing BA fibre connnectivity file finished", "", MessageSeverity::Information);
    return true;
}

}  // namespace

void CVelmoranDoc::AddBrodmannFibreCommands(CommandTable& table) {
    table.Add(CommandTarget::Document, ID_SAVE_BA_PIXEL_INDEX, "save the Brodmann-area voxel index file",
              [this] { OnSaveBAPixelIndex(); });
    table.Add(CommandTarget::Document, ID_RESERVED_COMMAND, "carry out the reserved command",
              [this] { OnReservedCommand(); });
    table.Add(CommandTarget::Document, ID_BA_FIBRE_CONN_FILE, "write the Brodmann-area fibre connectivity file",
              [this] { OnBAFibreConnFile(); });
    table.Add(CommandTarget::Document, ID_BA_FIBRE_CONN_ANALYSIS, "analyse the Brodmann-area fibre connectivity",
              [this] { OnBAFibreConnAnalysis(); });
    table.Add(CommandTarget::Document, ID_READ_WRITE_EXCEL, "read the workbook", [this] { OnReadWriteExcel(); });
}

void CVelmoranDoc::OnSaveBAPixelIndex() {
    // A cancelled dialog ends the command: there is nothing to index or nowhere to write it.
    const QString imagePath = m_prompts.ChooseOpenFile(kNiftiImageFilter);
    if (imagePath.isEmpty()) return;
    const QString outputPath = m_prompts.ChooseSaveFile(kDatFileFilter);
    if (outputPath.isEmpty()) return;
    int written = 0;
    {
        std::scoped_lock hold(*m_pDTIProcessing);
        written = m_pDTIProcessing->ObtainPixelNumBAIndex(imagePath.toStdString(), outputPath.toStdString());
    }
    // The library has already said why it wrote nothing.
    if (written == 1) m_prompts.ShowMessage(QStringLiteral("Save BA file finish"), MessageSeverity::Information);
}

void CVelmoranDoc::OnReservedCommand() {}

void CVelmoranDoc::OnBAFibreConnFile() {
    // A cancelled dialog ends the command: there is nothing to track.
    const QString faPath = m_prompts.ChooseOpenFile(kDatFileFilter);
    if (faPath.isEmpty()) return;
    const QString directionPath = m_prompts.ChooseOpenFile(kDatFileFilter);
    if (directionPath.isEmpty()) return;
    if (!ReadHeaderTemplate(R"(D:\WorkSpace\Template\RGB.hdr)")) return;
    // The job tracks on its own copy of the template's header.
    auto headerTemplate = std::shared_ptr<nifti_image>(new nifti_image(), FreeNiftiImage);
    CopyNiftiHeader(headerTemplate.get(), m_pHeaderTemplate);
    KVQ_DTIProcessing* dti = m_pDTIProcessing.get();
    StartDocumentJob(*this, QStringLiteral("count the fibres between the Brodmann areas"), kWritten,
                     [dti, headerTemplate, fa = faPath.toStdString(),
                      directions = directionPath.toStdString()](JobContext& context) {
                         return WriteBrodmannConnectivityFile(*dti, *headerTemplate, fa, directions, context);
                     });
}

void CVelmoranDoc::OnBAFibreConnAnalysis() {
    std::filesystem::path connectivityFile;
    int regions = 0;
    TemplateConnectivityFile(kBrodmannNetworkMode, connectivityFile, regions);
    // A file shorter than one record holds no matrix to analyse.
    ConnectivityRecordReader reader;
    std::vector<int32_t> counts;
    std::string problem;
    if (!reader.Open(connectivityFile, regions, problem) || !reader.Read(0, counts)) {
        // kReadFibreConnectivityFailed, then the file tried and what makes it; or, for a file whose
        // last record is cut off, its length: its first record is no sounder than the rest.
        m_prompts.ShowMessage(QString::fromStdString(reader.FileFound() && !problem.empty()
                                                         ? FibreConnectivityCutOff(problem)
                                                         : FibreConnectivityReadFailure(kBrodmannNetworkMode)));
        return;
    }
    // The adjacency, paths and lengths are the DTI object's buffers: they are used up before it is let go.
    std::scoped_lock hold(*m_pDTIProcessing);
    float* adjacency = nullptr;
    if (m_pDTIProcessing->ObtainAdjMatrix(counts.data(), regions, regions, kAnalysisSparsity, &adjacency) != 1) return;
    int* paths = nullptr;
    float* distances = nullptr;
    if (m_pDTIProcessing->ObtainShortestPathInfo(adjacency, regions, &paths, &distances) != 1) return;
    m_SliceBitmaps.SetLinkMatrixBitmap(adjacency, regions, regions);
    // One row: the shortest-path lengths from region 1 to every region (10000 where none joins them).
    const std::filesystem::path workbook =
        DataRootPath(R"(D:\WorkSpace\Template)") / ResultWorkbookName(ID_BA_FIBRE_CONN_ANALYSIS);
    m_pExcel->BeginResultWorkbook(workbook, {"Record 1"});
    m_pExcel->OutputExcel(distances, 0, 1);  // a failure has reached the person through the library's sink
    if (ActiveView()) ActiveView()->DrawMatrixImage();
}

void CVelmoranDoc::OnReadWriteExcel() {
    const QString path = m_prompts.ChooseOpenFile(kAllFilesFilter);
    if (path.isEmpty()) return;
    // Only whether the workbook reads matters here; a file that does not is named by the library's message.
    float* values = nullptr;
    int rows = 0, columns = 0;
    m_pExcel->ReadWriteExcel(path.toStdString(), &values, rows, columns);
}
