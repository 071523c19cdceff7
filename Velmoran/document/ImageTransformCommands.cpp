// The image transform commands of the document: four two-image operations that put a first image
// on a reference (nearest, trilinear, RGB, or the Talairach Brodmann mask onto MNI), a resampling
// of one image, and the overlay of the statistic image on an atlas. They run on the window thread
// with modal file dialogs; the NIfTI object computes, the document keeps copies of the inputs.
#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "document/DocumentView.h"
#include "document/VelmoranDoc.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "platform/PathBytes.h"
#include "platform/UserPrompts.h"
#include "velmoran_common/nifti_image.h"

#include <QFileInfo>

#include <utility>

#include <algorithm>

void CVelmoranDoc::AddImageCommands(CommandTable& table) {
    table.Add(CommandTarget::Document, ID_BUILD_BA_MNI_MASK, "build the Brodmann-area MNI mask",
              [this] { OnBuildBAMNIMask(); });
    table.Add(CommandTarget::Document, ID_NIFTI_TRANSFORM, "transform the image", [this] { OnNiftiTransform(); });
    table.Add(CommandTarget::Document, ID_NIFTI_RGB_TRANSFORM, "transform the RGB image",
              [this] { OnNiftiRGBTransform(); });
    table.Add(CommandTarget::Document, ID_NIFTI_TRANSFORM_TRILINEAR, "transform the image by trilinear interpolation",
              [this] { OnNiftiTransformTrilinear(); });
    table.Add(CommandTarget::Document, ID_NIFTI_RESAMPLING, "resample the image", [this] { OnNiftiResampling(); });
    table.Add(CommandTarget::Document, ID_SPLIT_4D_TO_3D, "split the 4D image into 3D volumes",
              [this] { OnSplit4DTo3D(); });
    table.Add(CommandTarget::Document, ID_NIFTI_CORRECTION, "correct the image", [this] { OnNiftiCorrection(); });
}

nifti_image* CVelmoranDoc::ReadCurrentImage(const QString& path, bool toMend) {
    nifti_image* image =
        toMend ? m_pNiftiIO->ReadImageToMend(PathBytes(path)) : m_pNiftiIO->nifti_image_read(PathBytes(path), 1);
    if (image == nullptr || image->data == nullptr) {
        const std::string reason = image == nullptr ? m_pNiftiIO->LastReadFailure() : std::string("it has no voxels");
        m_pNiftiIO->ReleaseImage(image);
        m_prompts.ShowMessage(QStringLiteral("%1 could not be read: %2").arg(path, QString::fromStdString(reason)));
        return nullptr;
    }
    // The slice panes point into the NIfTI object's buffers, not into the image: the previous
    // current image can go (the overlay among them, which then is no longer kept either).
    if (m_pImage != nullptr && m_pImage != image) {
        if (m_pImage == m_pOverlayImage) m_pOverlayImage = nullptr;
        m_pNiftiIO->ReleaseImage(m_pImage);
        m_pDTIProcessing->ReleaseImage(m_pImage);  // a tracking image is the DTI object's
    }
    m_pImage = image;
    return image;
}

void CVelmoranDoc::RunTwoImageCommand(const TwoImageOperation& operation, const QString& closingMessage) {
    // A cancelled input keeps what an earlier run left in its copy; an input that cannot be read
    // ends the command with its message.
    nifti_image** copies[2] = {&m_pWorkImage1, &m_pWorkImage2};
    for (nifti_image** copy : copies) {
        const QString path = m_prompts.ChooseOpenFile(kNiftiFileFilter);
        if (path.isEmpty()) continue;
        nifti_image* image = ReadCurrentImage(path);
        if (image == nullptr) return;
        m_bImageShown = 1;
        if (FullCopyInto(*copy, image) == nullptr) {
            m_prompts.ShowMessage(QStringLiteral("Not enough memory to keep %1").arg(path));
            return;
        }
    }
    const QString output = m_prompts.ChooseSaveFile(kNiftiFileFilter);
    if (!output.isEmpty()) {
        if (m_pWorkImage1 == nullptr || m_pWorkImage2 == nullptr) {
            m_prompts.ShowMessage(QStringLiteral("Please choose both images first"));
            return;
        }
        nifti_image* result =
            operation(m_pWorkImage1, m_pWorkImage2, output.toStdString(), QFileInfo(output).suffix().toStdString());
        if (result == nullptr) {
            m_prompts.ShowMessage(QString::fromStdString("The image could not be made: " + m_pNiftiIO->LastOperationFailure()));
            return;
        }
        const bool written = m_pNiftiIO->nifti_image_write(result) == 1;
        m_pNiftiIO->ReleaseImage(result);  // the result is not kept
        if (!written) {
            m_prompts.ShowMessage(QStringLiteral("Writing %1 failed: %2")
                                      .arg(output, QString::fromStdString(m_pNiftiIO->LastOperationFailure())));
            return;
        }
    }
    m_prompts.ShowMessage(closingMessage, MessageSeverity::Information);
}

nifti_image* CVelmoranDoc::TransformImageToReference(const QString& imagePath, const QString& referencePath,
                                                     const QString& outputPath) {
    const std::pair<const QString*, nifti_image**> inputs[2] = {{&imagePath, &m_pWorkImage1},
                                                                {&referencePath, &m_pWorkImage2}};
    for (const auto& [path, copy] : inputs) {
        nifti_image* image = ReadCurrentImage(*path);
        if (image == nullptr) return nullptr;
        if (FullCopyInto(*copy, image) == nullptr) {
            m_prompts.ShowMessage(QStringLiteral("Not enough memory to keep %1").arg(*path));
            return nullptr;
        }
    }
    nifti_image* result = m_pNiftiIO->NiftiImageTransform(m_pWorkImage1, m_pWorkImage2, outputPath.toStdString(), ".nii");
    if (result == nullptr)
        m_prompts.ShowMessage(QString::fromStdString("The image could not be made: " + m_pNiftiIO->LastOperationFailure()));
    return result;
}

void CVelmoranDoc::OnBuildBAMNIMask() {
    RunTwoImageCommand([this](const nifti_image* a, const nifti_image* b, const std::string& path,
                              const std::string& ext) { return m_pNiftiIO->BATalMaskToBAMNIMask(a, b, path, ext); },
                       QStringLiteral("BA MNI Mask building is completed"));
}

void CVelmoranDoc::OnNiftiTransform() {
    RunTwoImageCommand([this](const nifti_image* a, const nifti_image* b, const std::string& path,
                              const std::string& ext) { return m_pNiftiIO->NiftiImageTransform(a, b, path, ext); },
                       QStringLiteral("Nifti image transformation is completed"));
}

void CVelmoranDoc::OnNiftiRGBTransform() {
    RunTwoImageCommand([this](const nifti_image* a, const nifti_image* b, const std::string& path,
                              const std::string& ext) { return m_pNiftiIO->NiftiRGBTransform(a, b, path, ext); },
                       QStringLiteral("Nifti RGB image transformation is completed"));
}

void CVelmoranDoc::OnNiftiTransformTrilinear() {
    RunTwoImageCommand(
        [this](const nifti_image* a, const nifti_image* b, const std::string& path, const std::string& ext) {
            return m_pNiftiIO->NiftiImageTransformTrilinearInter(a, b, path, ext);
        },
        QStringLiteral("Single Nifti image transformation is completed"));
}

void CVelmoranDoc::OnNiftiResampling() {
    // A cancelled first dialog resamples the current image; a cancelled save ends without a message.
    const QString input = m_prompts.ChooseOpenFile(kNiftiFileFilter);
    if (!input.isEmpty() && ReadCurrentImage(input) == nullptr) return;
    const QString output = m_prompts.ChooseSaveFile(kNiftiFileFilter);
    if (output.isEmpty() || m_pImage == nullptr) return;
    if (m_pNiftiIO->Resampling(m_pImage, output.toStdString()) != 1) {
        m_prompts.ShowMessage(QString::fromStdString("Resampling failed: " + m_pNiftiIO->LastOperationFailure()));
        return;
    }
    m_prompts.ShowMessage(QStringLiteral("Resampling is completed"), MessageSeverity::Information);
}

void CVelmoranDoc::ShowOverlayImage() {
    const QString path = m_prompts.ChooseOpenFile(kNiftiFileFilter);
    if (path.isEmpty()) return;
    nifti_image* atlas = ReadCurrentImage(path);
    if (atlas == nullptr) return;
    if (FullCopyInto(m_pAtlasImage, atlas) == nullptr) {
        m_prompts.ShowMessage(QStringLiteral("Not enough memory to keep %1").arg(path));
        return;
    }
    if (m_pStatImage == nullptr) return;
    nifti_image* overlay = m_pNiftiIO->NiftiImageOverlayNew(m_pStatImage, m_pAtlasImage, 4.01f);
    if (overlay == nullptr) {
        m_prompts.ShowMessage(QString::fromStdString("The overlay could not be made: " + m_pNiftiIO->LastOperationFailure()));
        return;
    }
    ShowOverlayInPanes(overlay);
}

void CVelmoranDoc::ShowOverlayInPanes(nifti_image* overlay) {
    if (m_pOverlayImage != nullptr && m_pOverlayImage != m_pImage && m_pOverlayImage != overlay)
        m_pNiftiIO->ReleaseImage(m_pOverlayImage);
    m_pOverlayImage = overlay;

    int i = 0, j = 0, k = 0;
    m_pNiftiIO->NiftiOff(m_pOverlayImage, i, j, k);
    // An origin outside the grid shows the middle slice on that axis rather than an edge.
    if (i < 0 || i >= overlay->nx) i = overlay->nx / 2;
    if (j < 0 || j >= overlay->ny) j = overlay->ny / 2;
    if (k < 0 || k >= overlay->nz) k = overlay->nz / 2;
    m_nOriginX = m_nCursorX = i;
    m_nOriginY = m_nCursorY = j;
    m_nOriginZ = m_nCursorZ = k;
    // The image read last is the current image until the overlay replaces it; it can go now.
    if (m_pImage != nullptr && m_pImage != overlay) m_pNiftiIO->ReleaseImage(m_pImage);
    m_pImage = m_pOverlayImage;
    m_greyLevels = GreyLevelsOf(m_pImage);
    BuildSliceBitmaps(750, 500);
    if (ActiveView()) ActiveView()->DrawOrthoSlices();
}
