// The atlas warp of one subject (32813) and the two atlas checks (32818, 32819) of the document,
// with the two operations no command reaches (the warp again with an adjusted position, and saving
// the warp). The DTI object warps the atlas (ObtainDTIBAMask: the subject's segmentation
// parameters, nearest neighbour); the NIfTI object reads, makes the overlay and writes. All run on
// the window thread with modal file dialogs.
#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "document/SubjectAtlasFiles.h"
#include "document/VelmoranDoc.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "platform/UserPrompts.h"
#include "velmoran_common/nifti_image.h"

#include <QFileInfo>

#include <mutex>

namespace {

const QString kMatFileFilter = QStringLiteral("(Matlab file)(*.mat)|*.mat|(All Images)(*.*)|*.*||");

QString FileNameOf(const nifti_image* image) {
    return QString::fromStdU16String(std::u16string(image->fname, static_cast<size_t>(image->fname_len)));
}

}  // namespace

void CVelmoranDoc::AddSubjectAtlasCommands(CommandTable& table) {
    table.Add(CommandTarget::Document, ID_SUBJECT_ATLAS_WARP, "warp the atlas into the subject's space",
              [this] { OnSubjectAtlasWarp(); });
    table.Add(CommandTarget::Document, ID_CHECK_SUBJECT_AAL, "check the subject's AAL atlas",
              [this] { OnCheckSubjectAAL(); });
    table.Add(CommandTarget::Document, ID_CHECK_SUBJECT_BAMASK, "check the subject's Brodmann-area mask",
              [this] { OnCheckSubjectBAMask(); });
}

bool CVelmoranDoc::ReadAndKeepCopy(const QString& path, nifti_image*& copy, bool becomesCurrent) {
    nifti_image* image = nullptr;
    if (becomesCurrent) {
        image = ReadCurrentImage(path);  // says why when it cannot
        if (image == nullptr) return false;
    } else {
        image = m_pNiftiIO->nifti_image_read(path.toStdString(), 1);
        if (image == nullptr || image->data == nullptr) {
            const std::string reason =
                image == nullptr ? m_pNiftiIO->LastReadFailure() : std::string("it has no voxels");
            m_pNiftiIO->ReleaseImage(image);
            m_prompts.ShowMessage(QStringLiteral("%1 could not be read: %2").arg(path, QString::fromStdString(reason)));
            return false;
        }
    }
    const bool kept = FullCopyInto(copy, image) != nullptr;
    if (!becomesCurrent) m_pNiftiIO->ReleaseImage(image);  // only the copy is needed
    if (!kept) m_prompts.ShowMessage(QStringLiteral("Not enough memory to keep %1").arg(path));
    return kept;
}

bool CVelmoranDoc::WarpSubjectAtlas(const NORMADJPAR* adjustment) {
    if (m_pWorkImage5 == nullptr || m_pWorkImage6 == nullptr || m_strMatPath.isEmpty() || m_strOutputPath.isEmpty()) {
        m_prompts.ShowMessage(
            QStringLiteral("The atlas cannot be warped: a reference image, an atlas image, a parameter file and an "
                           "output file are needed"));
        return false;
    }
    // A tensor job may hold the DTI object; the window thread never waits for it.
    std::unique_lock<KVQ_DTIProcessing> hold(*m_pDTIProcessing, std::try_to_lock);
    if (!hold.owns_lock()) {
        m_prompts.ShowMessage(
            QStringLiteral("The DTI library is busy with a running job; please try again when it has ended"));
        return false;
    }
    const std::string matPath = m_strMatPath.toStdString(), outputPath = m_strOutputPath.toStdString();
    nifti_image* warped =
        adjustment == nullptr
            ? m_pDTIProcessing->ObtainDTIBAMask(matPath, m_pWorkImage6, m_pWorkImage5, outputPath)
            : m_pDTIProcessing->ObtainDTIBAMaskNew(matPath, m_pWorkImage6, m_pWorkImage5, outputPath, adjustment);
    // A failed warp (the DTI object has said why) leaves no result, so no earlier subject's warp can
    // be saved under these inputs.
    FreeNiftiImage(m_pWarpImage);
    m_pWarpImage = warped;
    return warped != nullptr;
}

void CVelmoranDoc::OnSubjectAtlasWarp() {
    // Every dialog is asked in turn. A cancelled image dialog keeps what an earlier run left in its
    // copy; a cancelled parameter dialog writes the earlier run's warp again, to its own file.
    QString lastConfirmed;
    const QString reference = m_prompts.ChooseOpenFile(kNiftiFileFilter);
    if (!reference.isEmpty()) {
        if (!ReadAndKeepCopy(reference, m_pWorkImage5, true)) return;
        lastConfirmed = reference;
    }
    const QString atlas = m_prompts.ChooseOpenFile(kNiftiFileFilter);
    if (!atlas.isEmpty()) {
        m_bImageShown = 1;
        if (!ReadAndKeepCopy(atlas, m_pWorkImage6, true)) return;
        lastConfirmed = atlas;
    }
    const QString output = m_prompts.ChooseSaveFile(kNiftiFileFilter);
    const QString matPath = m_prompts.ChooseOpenFile(kMatFileFilter);
    if (!matPath.isEmpty()) lastConfirmed = matPath;
    m_strOutputPath = output;
    m_strMatPath = lastConfirmed;

    if (!matPath.isEmpty() && !WarpSubjectAtlas(nullptr)) return;  // it has said why; nothing is written
    if (m_pWarpImage == nullptr) {
        m_prompts.ShowMessage(QStringLiteral("There is no warped atlas to write: nothing was written"));
        return;
    }
    if (m_pNiftiIO->nifti_image_write(m_pWarpImage) != 1) {
        m_prompts.ShowMessage(QStringLiteral("Writing %1 failed: %2")
                                  .arg(FileNameOf(m_pWarpImage), QString::fromStdString(m_pNiftiIO->LastOperationFailure())));
        return;
    }
    m_prompts.ShowMessage(QStringLiteral("Write BA finish"), MessageSeverity::Information);
}

namespace {

// The check commands: the chosen file names only its folder. Cancel ends the command.
void CheckSubjectAtlas(CVelmoranDoc& doc, UserPrompts& prompts, const SubjectAtlasNames& names) {
    const QString chosen = prompts.ChooseOpenFile(QString());
    if (chosen.isEmpty()) return;
    std::error_code ignored;  // a relative answer is taken from the working folder
    const std::filesystem::path folder = std::filesystem::absolute(chosen.toStdString(), ignored).parent_path();
    const SubjectAtlasFiles files = FindSubjectAtlasFiles(folder, names);
    // The overlay and the warp need all five files; a folder without one of them changes nothing.
    const QString missing = MissingSubjectAtlasFiles(files, names);
    if (!missing.isEmpty()) {
        prompts.ShowMessage(
            QStringLiteral("The subject folder %1 lacks %2").arg(QString::fromStdString(folder.string()), missing));
        return;
    }
    const auto path = [](const std::filesystem::path& p) { return QString::fromStdString(p.string()); };
    const std::array<float, 6> unused{};
    doc.BuildSubjectAtlasWithOverlay(path(files.underlay), path(files.overlay), path(files.atlas),
                                     path(files.reference), path(files.parameters),
                                     path(folder / names.outputName.toStdString()), &unused);
}

}  // namespace

void CVelmoranDoc::OnCheckSubjectAAL() {
    CheckSubjectAtlas(*this, m_prompts, AalCheckNames());
}

void CVelmoranDoc::OnCheckSubjectBAMask() {
    CheckSubjectAtlas(*this, m_prompts, BrodmannMaskCheckNames());
}

void CVelmoranDoc::BuildSubjectAtlasWithOverlay(const QString& underlay, const QString& overlay, const QString& atlas,
                                                const QString& reference, const QString& matPath,
                                                const QString& outputPath, const std::array<float, 6>*) {
    if (!ReadAndKeepCopy(underlay, m_pStatImage, true) || !ReadAndKeepCopy(overlay, m_pAtlasImage, true)) return;
    nifti_image* shown = m_pNiftiIO->NiftiImageOverlayNew(m_pStatImage, m_pAtlasImage, 4.01f);
    if (shown == nullptr) {
        m_prompts.ShowMessage(
            QString::fromStdString("The overlay could not be made: " + m_pNiftiIO->LastOperationFailure()));
        return;
    }
    ShowOverlayInPanes(shown);
    m_bImageShown = 1;
    // The warp's inputs are read without replacing the overlay as the current image.
    if (!ReadAndKeepCopy(reference, m_pWorkImage5, false) || !ReadAndKeepCopy(atlas, m_pWorkImage6, false)) return;
    m_strOutputPath = outputPath;
    m_strMatPath = matPath;
    WarpSubjectAtlas(nullptr);  // kept, not written
}

int CVelmoranDoc::RebuildSubjectMaskAdjusted(const NORMADJPAR* adjustment) {
    if (!WarpSubjectAtlas(adjustment)) return 0;
    if (m_pAtlasImage == nullptr) {
        m_prompts.ShowMessage(QStringLiteral("There is no image to show the warped atlas over"));
        return 0;
    }
    nifti_image* shown = m_pNiftiIO->NiftiImageOverlayNew(m_pWarpImage, m_pAtlasImage, 4.01f);
    if (shown == nullptr) {
        m_prompts.ShowMessage(
            QString::fromStdString("The overlay could not be made: " + m_pNiftiIO->LastOperationFailure()));
        return 0;
    }
    ShowOverlayInPanes(shown);
    return 0;
}

void CVelmoranDoc::SaveSubjectMask() {
    if (m_pWarpImage == nullptr) {
        m_prompts.ShowMessage(QStringLiteral("There is no subject mask to save"));
        return;
    }
    if (m_pNiftiIO->nifti_image_write(m_pWarpImage) != 1) {
        m_prompts.ShowMessage(QStringLiteral("Writing %1 failed: %2")
                                  .arg(FileNameOf(m_pWarpImage), QString::fromStdString(m_pNiftiIO->LastOperationFailure())));
        return;
    }
    m_prompts.ShowMessage(QStringLiteral("Mask save finish"), MessageSeverity::Information);
}
