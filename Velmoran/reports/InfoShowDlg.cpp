#include "reports/InfoShowDlg.h"

#include "document/VelmoranDoc.h"
#include "reports/ImageInfoText.h"
#include "velmoran_common/nifti_image.h"

#include <QPlainTextEdit>

CInfoShowDlg::CInfoShowDlg() : TextDialog(QStringLiteral("Image Information Show Dialog"), QSize(840, 400)) {
    // Lines scroll sideways instead of wrapping: the header keeps its eight lines and the float
    // listing its one image row per line.
    Editor()->setLineWrapMode(QPlainTextEdit::NoWrap);
}

void CInfoShowDlg::ShowImageInfo() {
    if (m_pDoc == nullptr || m_pDoc->m_pImage == nullptr) return;
    SetReport(ImageHeaderText(*m_pDoc->m_pImage));
}

void CInfoShowDlg::ShowPixelValues() {
    if (m_pDoc == nullptr || m_pDoc->m_pImage == nullptr || m_pDoc->m_pImage->data == nullptr) return;
    const nifti_image& image = *m_pDoc->m_pImage;
    if (static_cast<int64_t>(image.nx) * image.ny * image.nz > image.nvox) return;  // header and voxels disagree
    if (image.datatype == DT_UINT8_CODE)
        ShowUInt8Values(static_cast<const unsigned char*>(image.data), image.nx, image.ny, image.nz);
    else if (image.datatype == DT_FLOAT32_CODE)
        ShowFloat32Values(static_cast<const float*>(image.data), image.nx, image.ny, image.nz);
}

void CInfoShowDlg::ShowUInt8Values(const unsigned char* data, int nx, int ny, int nz) {
    SetReport(UInt8ValuesText(data, nx, ny, nz));
}

void CInfoShowDlg::ShowFloat32Values(const float* data, int nx, int ny, int nz) {
    SetReport(Float32ValuesText(data, nx, ny, nz));
}
