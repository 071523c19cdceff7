#pragma once
// CInfoShowDlg: "Image Information Show Dialog", the header or the voxel values of the current image.

#include "reports/TextDialog.h"

#include <memory>

class CVelmoranDoc;
class JobLauncher;

// Shown when the voxel listing is asked for an image of another type.
inline const QString kPixelListingTypes =
    QStringLiteral("Pixel values are listed for 8-bit unsigned (uint8) and 32-bit float images only");

class CInfoShowDlg : public TextDialog {
    Q_OBJECT
public:
    CInfoShowDlg();
    ~CInfoShowDlg() override;
    CVelmoranDoc* m_pDoc = nullptr;

    // The header text of the document's current image; nothing without an image.
    void ShowImageInfo();
    // The voxel listing for 8-bit and 32-bit float images. A template-sized float image makes tens of
    // megabytes of text, so the text is built and laid out as a job (JobLauncher, no progress window,
    // not counted as the document's job) from a copy of the voxels while the window keeps answering
    // (busy cursor meanwhile) and shown when ready; a request while one is being built is ignored. Other types show kPixelListingTypes and leave the text as
    // it was.
    void ShowPixelValues();
    bool IsBuildingListing() const { return m_listingBuilding; }
    void ShowUInt8Values(const unsigned char* data, int nx, int ny, int nz);
    void ShowFloat32Values(const float* data, int nx, int ny, int nz);

signals:
    // The listing built on the worker is in the editor now.
    void ListingShown();

private:
    void FinishListing(std::unique_ptr<QTextDocument> document);

    bool m_listingBuilding = false;
    JobLauncher* m_listingJob = nullptr;  // a child of the dialog, made on first use
};
