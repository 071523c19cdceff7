// The DTI fibre tracking commands of the document: FACT tracking images shown in the three panes,
// FA and direction files written as NIfTI images, and the tracks drawn in 3D by the view. They run
// on the window thread with modal file dialogs; the DTI library does the work and says why when it
// cannot. A cancelled dialog ends the command: with a path missing there is nothing to track or
// nowhere to write.
#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "document/DocumentView.h"
#include "document/VelmoranDoc.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "parvane/nifti1_header.h"
#include "platform/UserPrompts.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/regular_file.h"

#include <mutex>

namespace {

// Each filter string holds label and pattern pairs parted by |, closed by a double |; semicolons
// part the patterns within one pair.
const QString kTrackingDatFilter = QStringLiteral("(Nifti image)(*.dat)|*.dat|(All Images)(*.*)|*.*||");
const QString kConversionDatFilter = QStringLiteral("(Nifti image)(*.dat)|*.dat|(All Files)(*.*)|*.*||");
const QString kNiftiOutputFilter =
    QStringLiteral("(Nifti image)(*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|(All Images)(*.*)|*.*||");
const QString kSeedImageFilter =
    QStringLiteral("(Nifti image)(*.nii;*.img;*.hdr)|*.nii;*.img;*.hdr|(All Images)(*.*)|*.*||");
const QString kTrack3DDatFilter = QStringLiteral("(Dat Files)(*.dat)|*.dat|(All Images)(*.*)|*.*||");

// These Windows paths are not opened as written: ReadHeaderTemplate turns them into a location
// under the data root with DataRootPath first.
const char* const kTrackingTemplate = R"(D:\WorkSpace\Template\RGB.hdr)";
const char* const kConversionTemplate = R"(D:\WorkSpace\Template\DTIFA.hdr)";

}  // namespace

// Every handler captures the document itself, so the table must not run these commands once the
// document is gone.
void CVelmoranDoc::AddFibreTrackingCommands(CommandTable& table) {
    table.Add(CommandTarget::Document, ID_DTI_FACT_TRACK, "track the fibres", [this] { OnDTIFactTrack(); });
    table.Add(CommandTarget::Document, ID_DTI_VEC_FA_FACT_TRACK, "track the fibres weighted by FA",
              [this] { OnDTIVecFAFactTrack(); });
    table.Add(CommandTarget::Document, ID_DTI_NEW_FACT_TRACK, "track the fibres from the seed image",
              [this] { OnDTINewFactTrack(); });
    table.Add(CommandTarget::Document, ID_DTI_DAT_TO_NIFTI, "convert the DTI file to a NIfTI image",
              [this] { OnDTIDatToNifti(); });
    table.Add(CommandTarget::Document, ID_DTI_RGB_DAT_TO_NIFTI, "convert the DTI direction file to a NIfTI image",
              [this] { OnDTIRGBDatToNifti(); });
    table.Add(CommandTarget::Document, ID_DTI_TRACK_3D, "draw the fibre tracks in 3D", [this] { OnDTITrack3D(); });
}

// Builds an image from the template's header alone and puts it in m_pHeaderTemplate for the
// library call that follows. The member changes only after the new image exists, so on false,
// which always comes with a message, the earlier template is still in place.
bool CVelmoranDoc::ReadHeaderTemplate(const char* windowsPath) {
    const std::filesystem::path path = DataRootPath(windowsPath);
    nifti_1_header header{};
    RegularFileStream file;
    std::string reason;
    // A file too short to fill the whole header ends here too, with the same message as one that
    // cannot be opened; a partly filled header never reaches nifti_hdr_read.
    if (!file.Open(path, reason) || !file.read(reinterpret_cast<char*>(&header), sizeof header)) {
        m_prompts.ShowMessage(QStringLiteral("Opening file failed"));
        return false;
    }
    nifti_image* headerTemplate = m_pNiftiIO->nifti_hdr_read(header, path.string());
    if (headerTemplate == nullptr) {
        m_prompts.ShowMessage(QStringLiteral("%1 could not be read: %2")
                                  .arg(QString::fromStdString(path.string()),
                                       QString::fromStdString(m_pNiftiIO->LastReadFailure())));
        return false;
    }
    // The replaced template is of no further use; without this each run would keep one more.
    m_pNiftiIO->ReleaseImage(m_pHeaderTemplate);
    m_pHeaderTemplate = headerTemplate;
    return true;
}

// Makes a tracking result the document's current image: the old image goes first, then grey
// levels, origin and cursor are taken from the new one, and only then are the slices built and
// drawn. A null image leaves the panes and the current image as they were.
void CVelmoranDoc::ShowTrackingImage(nifti_image* image) {
    if (image == nullptr) return;  // the DTI library has said why
    // If the library hands back the image already shown, it must not be released here, since it is
    // about to be shown again.
    if (m_pImage != nullptr && m_pImage != image) {
        // The overlay can be the very image being released; clearing the pointer first keeps
        // m_pOverlayImage from pointing at freed memory.
        if (m_pImage == m_pOverlayImage) m_pOverlayImage = nullptr;
        // The old image may come from the NIfTI object or from the DTI object, so both are asked
        // to release it.
        m_pNiftiIO->ReleaseImage(m_pImage);
        m_pDTIProcessing->ReleaseImage(m_pImage);
    }
    m_pImage = image;
    m_greyLevels = GreyLevelsOf(m_pImage);
    int i = 0, j = 0, k = 0;
    m_pNiftiIO->NiftiOff(m_pImage, i, j, k);
    // An origin outside the grid shows the middle slice on that axis rather than no slice at all.
    if (i < 0 || i >= m_pImage->nx) i = m_pImage->nx / 2;
    // Valid indices run from 0 to ny - 1. With ny = 217, both j = -3 and j = 217 are outside and
    // become 217 / 2 = 108, while j = 216 stays.
    if (j < 0 || j >= m_pImage->ny) j = m_pImage->ny / 2;
    if (k < 0 || k >= m_pImage->nz) k = m_pImage->nz / 2;
    // Origin and cursor start on the same voxel, by now within the grid on all three axes.
    m_nOriginX = m_nCursorX = i;
    m_nOriginY = m_nCursorY = j;
    m_nOriginZ = m_nCursorZ = k;
    BuildSliceBitmaps(750, 500);
    // Without an active view only the drawing is skipped; the image is still current and its
    // information is still refreshed.
    if (ActiveView()) ActiveView()->DrawOrthoSlices();
    RefreshImageInformation();
}

// Shared path of the two commands that need a header template. The dialogs ask for the FA file
// first and the direction file second, and the library receives them in that order with the
// template between them; kind only selects which tracking call is made.
void CVelmoranDoc::RunTemplateTracking(TrackingKind kind) {
    const QString faPath = m_prompts.ChooseOpenFile(kTrackingDatFilter);
    if (faPath.isEmpty()) return;
    m_bImageShown = 1;
    const QString directionPath = m_prompts.ChooseOpenFile(kTrackingDatFilter);
    if (directionPath.isEmpty()) return;
    // Read after both dialogs, so a cancelled one neither opens the template nor replaces the one
    // held.
    if (!ReadHeaderTemplate(kTrackingTemplate)) return;
    nifti_image* image = nullptr;
    {
        // The DTI object is itself the lock. It is held for the library call alone and let go at
        // the end of the block, before any message or drawing.
        std::scoped_lock hold(*m_pDTIProcessing);
        image = kind == TrackingKind::Direction
                    ? m_pDTIProcessing->FibreFactTrack(faPath.toStdString(), m_pHeaderTemplate,
                                                       directionPath.toStdString())
                    : m_pDTIProcessing->ShowVecfAFibreFactTrack(faPath.toStdString(), m_pHeaderTemplate,
                                                                directionPath.toStdString());
    }
    ShowTrackingImage(image);
}

void CVelmoranDoc::OnDTIFactTrack() { RunTemplateTracking(TrackingKind::Direction); }

void CVelmoranDoc::OnDTIVecFAFactTrack() { RunTemplateTracking(TrackingKind::DirectionTimesFa); }

// Differs from RunTemplateTracking in its third input: the library gets the path of a seed image,
// and no header template is read.
void CVelmoranDoc::OnDTINewFactTrack() {
    const QString faPath = m_prompts.ChooseOpenFile(kTrackingDatFilter);
    if (faPath.isEmpty()) return;
    m_bImageShown = 1;
    const QString directionPath = m_prompts.ChooseOpenFile(kTrackingDatFilter);
    if (directionPath.isEmpty()) return;
    const QString imagePath = m_prompts.ChooseOpenFile(kSeedImageFilter);
    if (imagePath.isEmpty()) return;
    nifti_image* image = nullptr;
    {
        std::scoped_lock hold(*m_pDTIProcessing);
        image = m_pDTIProcessing->NewFibreFactTrack(faPath.toStdString(), directionPath.toStdString(),
                                                    imagePath.toStdString());
    }
    ShowTrackingImage(image);
}

// Converts one .dat file and writes the result without touching the current image, so the panes
// keep what they show. colour selects the direction file conversion and its closing message.
void CVelmoranDoc::RunDatConversion(bool colour) {
    const QString datPath = m_prompts.ChooseOpenFile(kConversionDatFilter);
    if (datPath.isEmpty()) return;
    m_bImageShown = 1;
    const QString outputPath = m_prompts.ChooseSaveFile(kNiftiOutputFilter);
    if (outputPath.isEmpty()) return;
    if (!ReadHeaderTemplate(kConversionTemplate)) return;
    nifti_image* image = nullptr;
    {
        std::scoped_lock hold(*m_pDTIProcessing);
        // The output path goes in here because the later write call is given only the image.
        image = colour ? m_pDTIProcessing->DTIRGBDatToNIm(datPath.toStdString(), m_pHeaderTemplate,
                                                          outputPath.toStdString())
                       : m_pDTIProcessing->DTIDatToNIm(datPath.toStdString(), m_pHeaderTemplate,
                                                       outputPath.toStdString());
    }
    if (image == nullptr) return;  // the DTI library has said why
    // Only a return of 1 counts as written; any other value leads to the failure message.
    const bool written = m_pNiftiIO->nifti_image_write(image) == 1;
    // Released ahead of the check so that both outcomes free it, and through the DTI object, which
    // made it. The failure reason is still available below because the NIfTI object holds it.
    m_pDTIProcessing->ReleaseImage(image);  // written, not kept
    if (!written) {
        m_prompts.ShowMessage(QStringLiteral("Writing %1 failed: %2")
                                  .arg(outputPath, QString::fromStdString(m_pNiftiIO->LastOperationFailure())));
        return;
    }
    m_prompts.ShowMessage(colour ? QStringLiteral("RGB Dat file transformation is complete")
                                 : QStringLiteral("Dat file transformation is complete"),
                          MessageSeverity::Information);
}

void CVelmoranDoc::OnDTIDatToNifti() { RunDatConversion(false); }

void CVelmoranDoc::OnDTIRGBDatToNifti() { RunDatConversion(true); }

// All three paths are collected before anything happens, then handed to the view, which does the
// tracking display; the document's current image and header template are not changed. With no
// active view the command ends without a message.
void CVelmoranDoc::OnDTITrack3D() {
    const QString faPath = m_prompts.ChooseOpenFile(kTrack3DDatFilter);
    if (faPath.isEmpty()) return;
    const QString directionPath = m_prompts.ChooseOpenFile(kTrack3DDatFilter);
    if (directionPath.isEmpty()) return;
    const QString imagePath = m_prompts.ChooseOpenFile(kNiftiOutputFilter);
    if (imagePath.isEmpty()) return;
    if (ActiveView())
        ActiveView()->ShowDTITrack3D(faPath.toStdString(), directionPath.toStdString(), imagePath.toStdString(), 1);
}
