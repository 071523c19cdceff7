#include "reports/InfoShowDlg.h"

#include "document/VelmoranDoc.h"
#include "platform/JobLauncher.h"
#include "platform/UserPrompts.h"
#include "reports/ImageInfoText.h"
#include "velmoran_common/voxel_values.h"
#include "velmoran_common/nifti_image.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QThread>

#include <cstring>
#include <memory>
#include <vector>

CInfoShowDlg::CInfoShowDlg()
    : TextDialog({QStringLiteral("Image Information Show Dialog"), QStringLiteral("Times New Roman"), 14, 420, 197,
                  {7, 7, 412, 183}}) {
    // Lines scroll sideways instead of wrapping: the header keeps its eight lines and the float
    // listing its one image row per line.
    Editor()->setLineWrapMode(QPlainTextEdit::NoWrap);
}

CInfoShowDlg::~CInfoShowDlg() {
    // The job only hands its text to this dialog; once it has ended, nothing refers to it any more
    // and a text not yet shown goes with the launcher.
    if (m_listingJob != nullptr) m_listingJob->Wait();
    if (m_listingBuilding) QGuiApplication::restoreOverrideCursor();
}

void CInfoShowDlg::ShowImageInfo() {
    if (m_pDoc == nullptr || m_pDoc->m_pImage == nullptr) return;
    SetReport(ImageHeaderText(*m_pDoc->m_pImage));
}

void CInfoShowDlg::ShowPixelValues() {
    if (m_listingBuilding) return;
    if (m_pDoc == nullptr || m_pDoc->m_pImage == nullptr || m_pDoc->m_pImage->data == nullptr) return;
    const nifti_image& image = *m_pDoc->m_pImage;
    if (static_cast<int64_t>(image.nx) * image.ny * image.nz > image.nvox) return;  // header and voxels disagree
    const int datatype = image.datatype;
    if (datatype != DT_UINT8_CODE && datatype != DT_FLOAT32_CODE) {
        m_pDoc->Prompts().ShowMessage(kPixelListingTypes);
        return;
    }
    const int nx = image.nx, ny = image.ny, nz = image.nz;
    const size_t bytes = static_cast<size_t>(nx) * ny * nz * (datatype == DT_UINT8_CODE ? 1 : sizeof(float));
    // A copy: the document may open another image (and release this one) while the text is built.
    // Float voxels are copied as their values; 8-bit labels are listed with their values by the text.
    auto voxels = std::make_shared<std::vector<float>>((bytes + sizeof(float) - 1) / sizeof(float));
    const VoxelScaling scaling = ScalingOf(image);
    if (datatype == DT_UINT8_CODE)
        std::memcpy(voxels->data(), image.data, bytes);
    else
        ConvertVoxelsToFloat(datatype, image.data, 0, static_cast<int64_t>(nx) * ny * nz, scaling, voxels->data());

    if (m_listingJob == nullptr)
        m_listingJob = new JobLauncher(JobWindow{m_pDoc->Prompts(), m_pDoc->Jobs(), nullptr, {}}, this);
    JobOptions options;
    options.what = QStringLiteral("list the pixel values");
    options.useProgressWindow = false;
    options.counted = false;  // the listing works on its own copy: other commands may run meanwhile
    // Filled by the job; taken on the window thread once the job has ended. Shared with the job so
    // that a listing the dialog never shows (closed first) is freed.
    auto document = std::make_shared<std::unique_ptr<QTextDocument>>();
    options.finish = [this, document](bool succeeded) {
        FinishListing(succeeded ? std::move(*document) : nullptr);
        return succeeded ? JobOutcome::Completed : JobOutcome::Failed;
    };
    const QFont font = Editor()->font();
    QThread* windowThread = thread();
    m_listingBuilding = true;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    m_listingJob->Start(options, [voxels, datatype, scaling, nx, ny, nz, font, windowThread, document](JobContext&) {
        const std::string text =
            datatype == DT_UINT8_CODE
                ? UInt8ValuesText(reinterpret_cast<const unsigned char*>(voxels->data()), nx, ny, nz, scaling)
                : Float32ValuesText(voxels->data(), nx, ny, nz);
        // Laid out here too: swapping in a finished document costs the window thread a few
        // milliseconds, setting the text there would cost it seconds.
        *document = MakeReportDocument(text, font, windowThread);
        return true;
    });
}

void CInfoShowDlg::FinishListing(std::unique_ptr<QTextDocument> document) {
    // A listing that failed (its message has been shown) leaves the text as it was.
    if (document) ShowReportDocument(std::move(document));
    m_listingBuilding = false;
    QGuiApplication::restoreOverrideCursor();
    emit ListingShown();
}

void CInfoShowDlg::ShowUInt8Values(const unsigned char* data, int nx, int ny, int nz) {
    SetReport(UInt8ValuesText(data, nx, ny, nz));
}

void CInfoShowDlg::ShowFloat32Values(const float* data, int nx, int ny, int nz) {
    SetReport(Float32ValuesText(data, nx, ny, nz));
}
