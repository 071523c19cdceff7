// The document's DICOM thumbnail commands: a numbered series into the 10 x 10 mosaic, or one file
// alone. Each file is read through the DICOM layer, mapped through its window to a grey bitmap and
// kept as a thumbnail; a file the layer cannot show keeps its place empty and the layer says why.
#include "document/DocumentView.h"
#include "document/VelmoranDoc.h"

#include "document/DicomSeriesNames.h"
#include "harnoch/KVQ_Harnoch.h"
#include "platform/UserPrompts.h"
#include "quorvel/dib_headers.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const QString kDicomFileFilter =
    QStringLiteral("(All Images)(*.*)|*.*|(DICOM image)(*.dcm;*.DCM;*.IMA)|*.dcm;*.DCM;*.IMA||");
constexpr int kThumbnailCount = 100;

// MONOCHROME1 images store bright as low: their picture is the window's grey turned over, while
// the stored values stay as the file holds them.
void InvertGreys(unsigned char* bits, int columns, int rows) {
    const int stride = DibRowBytes(columns);
    for (int r = 0; r < rows; ++r) {
        unsigned char* row = bits + static_cast<size_t>(r) * stride;
        for (int i = 0; i < 3 * columns; ++i) row[i] = static_cast<unsigned char>(255 - row[i]);
    }
}

// Reads one DICOM file into thumbnail `index`. False (the DICOM layer has said why) when it cannot.
bool LoadDicomThumbnail(CVelmoranDoc& doc, const QString& path, int index) {
    DICOMIMAGEINFHEAD* header = nullptr;
    char* description = nullptr;
    int* pixels = nullptr;
    if (doc.m_pHarnoch->DICOMReadBuffer(path.toStdString(), &header, &description, nullptr, &pixels) != 1)
        return false;
    const bool brightIsLow = description != nullptr && std::strstr(description, "MONOCHROME1") != nullptr;
    // Thumbnails are bottom-up bitmaps and a DICOM image's first row is its top, so the rows go in
    // from the last: the picture stands as every DICOM viewer shows it.
    const int rows = header->nRows, columns = header->nColumns;
    std::vector<int> bottomUp(static_cast<size_t>(rows) * columns);
    for (int r = 0; r < rows; ++r)
        std::copy_n(pixels + static_cast<size_t>(rows - 1 - r) * columns, columns,
                    bottomUp.begin() + static_cast<ptrdiff_t>(r) * columns);
    unsigned char* bits = nullptr;
    doc.m_SliceBitmaps.SetWindowedGreyBitmap(bottomUp.data(), columns, rows, header->nWindowWidth,
                                             header->nWindowCenter, &bits);
    if (brightIsLow) InvertGreys(bits, columns, rows);
    doc.m_SliceBitmaps.SetThumbnail(bits, header->nColumns, header->nRows, index);
    return true;
}

// A new series replaces every thumbnail, so none of an earlier, longer series is left in the mosaic.
void ClearThumbnails(CVelmoranDoc& doc) {
    doc.m_SliceBitmaps.FreeThumbnails();
    doc.m_SliceBitmaps.AllocThumbnails();
}

void ShowDisplayMode(CVelmoranDoc& doc, int mode) {
    doc.m_nDisplayMode = mode;
    if (doc.ActiveView()) doc.ActiveView()->UpdateAllViews();
}

}  // namespace

void CVelmoranDoc::OnLoadDicomSeries() {
    const QString chosen = m_prompts.ChooseOpenFile(kDicomFileFilter);
    if (chosen.isEmpty()) return;
    ClearThumbnails(*this);
    QString path = chosen;
    for (int i = 0; i < kThumbnailCount && !path.isEmpty(); ++i) {
        if (!QFileInfo(path).isFile()) {
            // The chosen file itself missing is worth saying; a missing successor ends the series.
            if (i == 0) m_prompts.ShowMessage(QStringLiteral("%1 could not be opened").arg(path));
            break;
        }
        LoadDicomThumbnail(*this, path, i);
        path = NextSeriesFileName(path);
    }
    ShowDisplayMode(*this, kDisplayThumbnailMosaic);
}

void CVelmoranDoc::OnLoadDicomFile() {
    const QString chosen = m_prompts.ChooseOpenFile(kDicomFileFilter);
    if (chosen.isEmpty()) return;
    ClearThumbnails(*this);
    LoadDicomThumbnail(*this, chosen, 0);
    ShowDisplayMode(*this, kDisplayFirstThumbnail);
}
