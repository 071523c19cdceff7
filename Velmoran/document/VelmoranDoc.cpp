/*
 * Builds and takes down the document's library objects, and carries an image from a chosen file to
 * the slice panes and back to disk. Opening replaces m_pImage, then sets the grey levels, the
 * cursor and the bitmaps in that order, since each step reads what earlier ones stored, and last
 * asks the view to draw. Saving works on a separate copy, so the current image keeps its own names
 * and file type. The library objects own the current image while the document owns its work
 * copies, which is why the destructor frees them in different ways.
 */
#include "document/DocumentView.h"
#include "document/VelmoranDoc.h"

#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "platform/VelmoranApp.h"
#include "document/RenderTemplateJoin.h"
#include "harnoch/KVQ_Harnoch.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "pellgate/KVQ_Coregistration.h"
#include "lumbrid/KVQ_Excel.h"
#include "matfile/mat_file.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "parvane/image_file_names.h"
#include "platform/JobLauncher.h"
#include "platform/LibraryMessageSink.h"
#include "platform/PathBytes.h"
#include "platform/ProgressWin.h"
#include "platform/UserPrompts.h"
#include "quorvel/kvq_3dreconstruct.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/nifti_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
const QString kNoImageToSave = QStringLiteral("There is no image to save");
}  // namespace

std::filesystem::path RenderTemplateFolder() { return DataRootPath("D:\\ZQV\\RenderTemplate"); }

CVelmoranDoc::CVelmoranDoc(CVelmoranApp& app, UserPrompts& prompts)
    : m_pCoregistration(std::make_unique<KVQ_Coregistration>()),
      m_pNiftiIO(std::make_unique<KVQ_NIFTI_IO>()),
      m_pDTIProcessing(std::make_unique<KVQ_DTIProcessing>()),
      m_pExcel(std::make_unique<KVQ_Excel>()),
      m_p3DReconstruct(std::make_unique<KVQ_3DReconstruct>()),
      m_pfMRIProcessing(std::make_unique<KVQ_fMRIProcessing>()),
      m_pHarnoch(std::make_unique<KVQ_Harnoch>()),
      m_app(app),
      m_prompts(prompts),
      m_libraryMessages(std::make_unique<LibraryMessageSink>(prompts)) {
    // The sinks are set here and not in the initialiser list because m_libraryMessages is declared
    // after the library objects, and members are made in the order of their declaration.
    m_pfMRIProcessing->SetMessageSink(m_libraryMessages.get());
    m_pHarnoch->SetMessageSink(m_libraryMessages.get());
    m_pDTIProcessing->SetMessageSink(m_libraryMessages.get());
    m_pExcel->SetMessageSink(m_libraryMessages.get());
    m_p3DReconstruct->SetMessageSink(m_libraryMessages.get());
    m_pNiftiIO->SetMessageSink(m_libraryMessages.get());
    matSetMessageSink(m_libraryMessages.get());
    m_pProgressWin = std::make_unique<CProgressWin>();
    m_pProgressWin->m_pDoc = this;
    const std::filesystem::path folder = RenderTemplateFolder();
    m_nFileCount = CountFolderFiles(folder);
    // With five files or fewer nothing is joined; m_nFileCount keeps the count either way.
    if (m_nFileCount >= 6) JoinRenderTemplates(*m_pNiftiIO, folder);
}

MessageSink& CVelmoranDoc::LibraryMessages() { return *m_libraryMessages; }

std::vector<QDialog*> CVelmoranDoc::ModelessWindows() const {
    // The pointers are borrowed: the document still owns the windows, so the list must not be used
    // after it has gone.
    std::vector<QDialog*> windows{m_pProgressWin.get()};
    for (const std::unique_ptr<QDialog>& dialog : m_modelessDialogs) windows.push_back(dialog.get());
    return windows;
}

CVelmoranDoc::~CVelmoranDoc() {
    m_pDocumentJobs.reset();  // waits for a running job, which uses the library objects below
    // The MAT layer's sink is set through a free function and not on an object of this document,
    // so it must be cleared before m_libraryMessages is destroyed.
    matSetMessageSink(nullptr);
    // The dialogs go before the library objects: the network dialog waits for its running measure,
    // which holds the DTI object, the model dialog for its job, which holds the processing object,
    // and the information dialog for its pixel listing.
    while (!m_modelessDialogs.empty()) m_modelessDialogs.pop_back();
    // These pointers own nothing; they are cleared because the dialogs kept in m_modelessDialogs
    // have just been destroyed.
    m_pInfoShowDlg = nullptr;
    m_pIndexesBADlg = nullptr;
    m_pIndexesAALDlg = nullptr;
    m_pActivationShowDlg = nullptr;
    m_pSmallWorldNetworkDlg = nullptr;
    m_pfMRISmallWorldNetworkDlg = nullptr;
    m_pZQVVisualizationDlg = nullptr;
    // The library objects are reset by hand because m_libraryMessages, declared last, would
    // otherwise be destroyed before them, while they still had it as their sink.
    m_pCoregistration.reset();
    m_pHarnoch.reset();
    m_p3DReconstruct.reset();
    m_pProgressWin.reset();
    m_pfMRIProcessing.reset();
    m_pDTIProcessing.reset();
    m_pExcel.reset();
    // The current image belongs to the NIfTI object, which frees it with itself.
    m_pImage = nullptr;
    m_pNiftiIO.reset();
    FreeNiftiImage(m_pSaveImage);
    m_pSaveImage = nullptr;
    for (nifti_image** owned : {&m_pWorkImage1, &m_pWorkImage2, &m_pWorkImage3, &m_pWorkImage4, &m_pWorkImage5,
                                &m_pWorkImage6, &m_pStatImage, &m_pAtlasImage}) {
        FreeNiftiImage(*owned);
        *owned = nullptr;
    }
    m_pOverlayImage = nullptr;  // went with the NIfTI object
    FreeNiftiImage(m_pWarpImage);
    m_pWarpImage = nullptr;
}

void CVelmoranDoc::AddCommands(CommandTable& table) {
    // The handlers capture `this`, so the table must not run them once the document has gone.
    table.Add(CommandTarget::Document, ID_FILE_OPEN, "open the image", [this] { OnFileOpen(); });
    table.Add(CommandTarget::Document, ID_FILE_SAVE, "save the image", [this] { OnFileSave(); });
    // The document has no file format of its own: Save As saves the image as File Save does.
    table.Add(CommandTarget::Document, ID_FILE_SAVE_AS, "save the image", [this] { OnFileSave(); });
    AddDicomDtiCommands(table);
    AddImageCommands(table);
    AddBrodmannFibreCommands(table);
    AddSubjectAtlasCommands(table);
    AddFibreTrackingCommands(table);
}

void CVelmoranDoc::OnFileOpen() {
    const QString path = m_prompts.ChooseOpenFile(kNiftiFileFilter);
    // A cancelled chooser gives an empty path; the current image then stays and only the
    // information dialog is refreshed.
    if (!path.isEmpty())
        OpenImageFile(path);
    else
        RefreshImageInformation();
}

void CVelmoranDoc::RefreshImageInformation() {
    // The function is tested as well as the count, because calling an empty std::function throws.
    if (m_nInfoShowCount > 0 && m_refreshImageInformation) m_refreshImageInformation();
}

bool CVelmoranDoc::OpenImageFile(const QString& path) {
    // The new image is read before the old one is touched, so a failed read leaves the current
    // image and its bitmaps in place.
    nifti_image* image = m_pNiftiIO->nifti_image_read(PathBytes(path), 1);
    if (image == nullptr || image->data == nullptr) {
        // A reason is fetched only when no image came back. An image without voxel data leaves it
        // empty and gets the shorter message.
        const std::string reason = image == nullptr ? m_pNiftiIO->LastReadFailure() : std::string();
        m_pNiftiIO->ReleaseImage(image);
        m_app.m_recentFiles.Remove(path);
        if (reason.empty())
            m_prompts.ShowMessage(QStringLiteral("%1 could not be read").arg(path));
        else
            m_prompts.ShowMessage(QStringLiteral("%1 could not be read: %2").arg(path, QString::fromStdString(reason)));
        RefreshImageInformation();
        return false;
    }
    // The slice panes hold copies of their slices, nothing of the image, so the previous image can go
    // now.
    m_pNiftiIO->ReleaseImage(m_pImage);
    m_pDTIProcessing->ReleaseImage(m_pImage);  // a tracking image is the DTI object's
    m_pImage = image;
    // Must come before BuildSliceBitmaps, which turns its two settings into a window with these
    // levels.
    m_greyLevels = GreyLevelsOf(m_pImage);
    m_bImageShown = 1;
    m_app.m_strLastImagePath = path;
    m_app.m_recentFiles.Add(path);

    int i = 0, j = 0, k = 0;
    m_pNiftiIO->NiftiOff(m_pImage, i, j, k);
    // The origin is stored before k is replaced and the cursor clamped, so it may lie outside the
    // grid. With nz = 181 and k = -1, m_nOriginZ stays -1 while the cursor goes to slice 90. A
    // negative i or j gets no such middle value: SetCursor clamps it to 0.
    m_nOriginX = i;
    m_nOriginY = j;
    m_nOriginZ = k;
    if (k < 0) k = m_pImage->nz / 2;
    SetCursor(VoxelIndex{i, j, k});
    BuildSliceBitmaps(750, 500);
    // No view may be attached yet; the bitmaps are built all the same.
    if (ActiveView()) ActiveView()->DrawOrthoSlices();
    RefreshImageInformation();
    return true;
}

void CVelmoranDoc::SetCursor(VoxelIndex voxel) {
    if (m_pImage != nullptr) {
        // The inner max keeps the upper limit from falling below 0, since std::clamp needs its
        // limits in order. An nx of 181 allows 0 to 180, an nx of 0 only 0. Without an image the
        // voxel is stored as given.
        voxel.x = std::clamp(voxel.x, 0, std::max(m_pImage->nx - 1, 0));
        voxel.y = std::clamp(voxel.y, 0, std::max(m_pImage->ny - 1, 0));
        voxel.z = std::clamp(voxel.z, 0, std::max(m_pImage->nz - 1, 0));
    }
    m_nCursorX = voxel.x;
    m_nCursorY = voxel.y;
    m_nCursorZ = voxel.z;
}

void CVelmoranDoc::BuildSliceBitmaps(int p1, int p2) {
    if (m_pImage == nullptr) return;
    unsigned char* bits = nullptr;
    int w = 0, h = 0;
    // The display settings are relative to the image's grey levels; from here on p1 and p2 hold
    // the width and centre that the library calls take.
    const LibraryWindow window = LibraryWindowFor(m_greyLevels, p1, p2);
    p1 = window.width;
    p2 = window.centre;
    // Each plane is cut at the cursor coordinate across it: z for axial, y for coronal, x for
    // sagittal. The three calls share bits, w and h, so each result must go to m_SliceBitmaps
    // before the next call overwrites them.
    m_pNiftiIO->ObtainAxial24BitsBmp(m_pImage, m_nCursorZ, p1, p2, &bits, w, h);
    m_SliceBitmaps.SetAxialBitmap(bits, w, h);
    m_pNiftiIO->ObtainCoronal24BitsBmp(m_pImage, m_nCursorY, p1, p2, &bits, w, h);
    m_SliceBitmaps.SetCoronalBitmap(bits, w, h);
    m_pNiftiIO->ObtainSagittal24BitsBmp(m_pImage, m_nCursorX, p1, p2, &bits, w, h);
    m_SliceBitmaps.SetSagittalBitmap(bits, w, h);
}

void CVelmoranDoc::OnFileSave() {
    // Asking for a path first would only lead to "nothing to save" after the person chose one.
    if (m_pImage == nullptr || m_pImage->data == nullptr) {
        m_prompts.ShowMessage(kNoImageToSave);
        return;
    }
    const QString path = m_prompts.ChooseSaveFile(kNiftiFileFilter);
    if (!path.isEmpty()) SaveImageFile(path);
}

bool CVelmoranDoc::SaveImageFile(const QString& path) {
    // Tested here again because this method can be called without going through OnFileSave.
    if (m_pImage == nullptr || m_pImage->data == nullptr) {
        m_prompts.ShowMessage(kNoImageToSave);
        return false;
    }
    // The names are settled before the copy is made, so an extension that cannot be used costs no
    // memory.
    const std::optional<parvane::ImageFileNames> names = parvane::ImageFileNamesFor(PathBytes(path));
    if (!names) {
        m_prompts.ShowMessage(QStringLiteral("Please save the image as .nii, .hdr or .img (or .nii.gz, .hdr.gz)"));
        return false;
    }
    // Made at the first save and reused by later ones. The parentheses zero the fields, so data
    // starts as null and the first free below does nothing.
    if (m_pSaveImage == nullptr) m_pSaveImage = new nifti_image();
    m_pNiftiIO->NiftiParCopy(m_pSaveImage, m_pImage);
    const size_t bytes = static_cast<size_t>(NiftiDataBytes(m_pImage));
    // Frees the voxels of the previous save. This relies on NiftiParCopy not putting the current
    // image's data pointer into the copy, or the current image would lose its voxels here.
    std::free(m_pSaveImage->data);
    // At least one byte is asked for, because calloc may return null for a size of 0 and that
    // would be reported as lack of memory.
    m_pSaveImage->data = std::calloc(std::max<size_t>(bytes, 1), 1);
    if (m_pSaveImage->data == nullptr) {
        m_prompts.ShowMessage(QStringLiteral("Saving nifti image failed: %1: %2")
                                  .arg(path, QStringLiteral("not enough memory for a copy of the image")));
        return false;
    }
    std::memcpy(m_pSaveImage->data, m_pImage->data, bytes);
    // The names and type go on the copy after NiftiParCopy, which would otherwise be free to
    // overwrite them with those of the current image.
    SetNiftiNames(m_pSaveImage, Utf8ToUtf16(names->header), Utf8ToUtf16(names->voxels));
    m_pSaveImage->nifti_type = names->niftiType;
    // Only a return of 1 counts as written. The copy is kept in either case, until the next save
    // replaces its voxels or the document goes.
    if (m_pNiftiIO->nifti_image_write(m_pSaveImage) != 1) {
        m_prompts.ShowMessage(QStringLiteral("Saving nifti image failed: %1: %2")
                                  .arg(path, QString::fromStdString(m_pNiftiIO->LastOperationFailure())));
        return false;
    }
    m_prompts.ShowMessage(QStringLiteral("Saving nifti image is completed"), MessageSeverity::Information);
    return true;
}
