// Single-image utility commands of the document: splitting a 4D series into 3D files, mending an
// image's header and voxels in place, and writing the axial pane as a bitmap. Each asks for one
// file, hands it to the NIfTI object and ends with one message; Cancel ends with nothing written
// and no message.
#include "document/VelmoranDoc.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "platform/UserPrompts.h"
#include "velmoran_common/nifti_image.h"

namespace {
const QString kSplitFilter = QStringLiteral("(nifti_image files)(*.hdr;*.img;*.nii)|*.hdr;*.img;*.nii|(All Files)(*.*)|*.*||");
const QString kBmpFilter = QStringLiteral("(Bmp files)(*.bmp)|*.bmp|(All Files)(*.*)|*.*||");
}  // namespace

void CVelmoranDoc::OnSplit4DTo3D() {
    const QString path = m_prompts.ChooseSaveFile(kSplitFilter);
    if (path.isEmpty()) return;
    nifti_image* series = m_pNiftiIO->nifti_image_4Dto3D(path.toStdString());
    if (series == nullptr) {
        m_prompts.ShowMessage(QString::fromStdString("Splitting failed: " + m_pNiftiIO->LastOperationFailure()));
        return;
    }
    m_pNiftiIO->ReleaseImage(series);
    m_prompts.ShowMessage(QStringLiteral("Writing nifti_image files is complete"), MessageSeverity::Information);
}

void CVelmoranDoc::OnNiftiCorrection() {
    // Only a chosen file is corrected and rewritten: after Cancel the current image (perhaps an
    // overlay or an image read for another command) is left alone.
    const QString path = m_prompts.ChooseOpenFile(kNiftiFileFilter);
    if (path.isEmpty()) return;
    nifti_image* image = ReadCurrentImage(path, true);
    if (image == nullptr) return;
    m_bImageShown = 1;
    m_pNiftiIO->NImCorrection(image);
    if (m_pNiftiIO->nifti_image_write(image) != 1) {
        m_prompts.ShowMessage(QStringLiteral("Writing %1 failed: %2")
                                  .arg(path, QString::fromStdString(m_pNiftiIO->LastOperationFailure())));
        return;
    }
    m_prompts.ShowMessage(QStringLiteral("nifti_image correction is completed"), MessageSeverity::Information);
}

int CVelmoranDoc::OnSaveBmp() {
    const QString path = m_prompts.ChooseSaveFile(kBmpFilter);
    if (path.isEmpty()) return 0;
    if (m_SliceBitmaps.SaveBitmapFile(path, m_prompts) == 1)
        m_prompts.ShowMessage(QStringLiteral("Writing bmp file is complete"), MessageSeverity::Information);
    return 0;
}
