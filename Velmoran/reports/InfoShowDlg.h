#pragma once
// CInfoShowDlg: "Image Information Show Dialog", the header or the voxel values of the current image.

#include "reports/TextDialog.h"

class CVelmoranDoc;

class CInfoShowDlg : public TextDialog {
    Q_OBJECT
public:
    CInfoShowDlg();
    CVelmoranDoc* m_pDoc = nullptr;

    // The header text of the document's current image; nothing without an image.
    void ShowImageInfo();
    // The voxel listing for 8-bit and 32-bit float images; other types (or no image) change nothing.
    void ShowPixelValues();
    void ShowUInt8Values(const unsigned char* data, int nx, int ny, int nz);
    void ShowFloat32Values(const float* data, int nx, int ny, int nz);
};
