#include "reports/InfoShowDlg.h"

#include "document/VelmoranDoc.h"
#include "platform/UserPrompts.h"
#include "reports/ImageInfoText.h"
#include "velmoran_common/nifti_image.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QThread>

#include <cstring>
#include <memory>
#include <vector>

CInfoShowDlg::CInfoShowDlg() : TextDialog(QStringLiteral("Image Information Show Dialog"), QSize(840, 400)) {
    // Lines scroll sideways instead of wrapping: the header keeps its eight lines and the float
    // listing its one image row per line.
    Editor()->setLineWrapMode(QPlainTextEdit::NoWrap);
}

CInfoShowDlg::~CInfoShowDlg() {
    // The worker only posts its text to this dialog; once joined, nothing refers to it any more and
    // a posted but unhandled text goes with the dialog.
    if (m_listingWorker.joinable()) m_listingWorker.join();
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
    auto voxels = std::make_shared<std::vector<float>>((bytes + sizeof(float) - 1) / sizeof(float));
    std::memcpy(voxels->data(), image.data, bytes);

    if (m_listingWorker.joinable()) m_listingWorker.join();  // the previous one has posted already
    m_listingBuilding = true;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const QFont font = Editor()->font();
    QThread* windowThread = thread();
    m_listingWorker = std::thread([this, voxels, datatype, nx, ny, nz, font, windowThread] {
        const std::string text =
            datatype == DT_UINT8_CODE
                ? UInt8ValuesText(reinterpret_cast<const unsigned char*>(voxels->data()), nx, ny, nz)
                : Float32ValuesText(voxels->data(), nx, ny, nz);
        // Laid out here too: swapping in a finished document costs the window thread a few
        // milliseconds, setting the text there would cost it seconds.
        // Shared with the posted call so that a listing the dialog never shows (closed first) is freed.
        auto document =
            std::make_shared<std::unique_ptr<QTextDocument>>(MakeReportDocument(text, font, windowThread));
        QMetaObject::invokeMethod(
            this, [this, document] { FinishListing(std::move(*document)); }, Qt::QueuedConnection);
    });
}

void CInfoShowDlg::FinishListing(std::unique_ptr<QTextDocument> document) {
    ShowReportDocument(std::move(document));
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
