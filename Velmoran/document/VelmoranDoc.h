#pragma once
// CVelmoranDoc: the program's one document. It owns the library objects, the current image and the
// slice bitmaps, keeps the cursor and origin voxels and the display mode, and carries File Open and
// File Save. The views and dialogs reach everything through it.

#include "platform/JobTracker.h"
#include "document/DisplayWindow.h"
#include "document/SliceBitmaps.h"
#include "document/ThreePaneGeometry.h"

#include <QString>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class CIndexesAALDlg;
class CommandTable;
class CActivationShowDlg;
class CInfoShowDlg;
class CSmallWorldNetworkDlg;
class CfMRISmallWorldNetworkDlg;
class CZQVVisualizationDlg;
class CProgressWin;
class CVelmoranApp;
class DocumentView;
class IndexesBADlg;
class JobContext;
class JobLauncher;
class KVQ_3DReconstruct;
class KVQ_Coregistration;
class KVQ_DTIProcessing;
class KVQ_Harnoch;
class KVQ_Excel;
class KVQ_NIFTI_IO;
class KVQ_fMRIProcessing;
class LibraryMessageSink;
class MessageSink;
class UserPrompts;
struct NORMADJPAR;
struct nifti_image;

// What the view shows (held by the document so that commands can switch it).
enum DisplayMode : int {
    kDisplayThreePanes = 0,
    kDisplayThumbnailMosaic = 1,
    kDisplayFirstThumbnail = 2,
    kDisplayRegionRender = 3,     // a rendering with its region-number rows
    kDisplayColorBarRender = 4,   // a rendering with its colour-bar values
    kDisplayRegionValueSlice = 5, // the region-value slice, twice, with region labels
    kDisplayShortestPath = 6,     // the shortest-path picture, twice, with the path as text
};

class CVelmoranDoc {
public:
    // Makes the library objects and joins split render templates found under the data root.
    CVelmoranDoc(CVelmoranApp& app, UserPrompts& prompts);
    ~CVelmoranDoc();
    CVelmoranDoc(const CVelmoranDoc&) = delete;
    CVelmoranDoc& operator=(const CVelmoranDoc&) = delete;

    // File Open: asks for an image and opens it as OpenImageFile does.
    void OnFileOpen();
    // Reads the image; on success it replaces the current image (the previous one is released), the
    // cursor goes to the voxel of world (0, 0, 0) (a negative k to nz / 2, then clamped to the grid),
    // the three slice bitmaps are built and the three panes drawn. An unreadable file keeps the
    // current image and shows "<path> could not be read: <reason>" (the NIfTI layer's reason).
    // Either way a shown information dialog is refreshed. Returns whether the image was opened.
    bool OpenImageFile(const QString& path);

    // A shown information dialog describes the current image again.
    void RefreshImageInformation();

    // File Save (and Save As): with no image says so before any file dialog; otherwise asks for a
    // path and saves as SaveImageFile does.
    void OnFileSave();
    // Writes a copy of the current image under path (.nii one file; .hdr/.img a pair; either with a
    // further .gz compressed), each file through a temporary name renamed into place. With no image,
    // or an extension other than nii/hdr/img, shows a message and writes nothing. Returns
    // whether the image was written.
    bool SaveImageFile(const QString& path);

    // Rebuilds the three slice bitmaps of the cursor with the two display settings (width, centre;
    // measured against the image's useful range, see DisplayWindow.h).
    void BuildSliceBitmaps(int p1, int p2);
    // Puts the cursor at a voxel, clamped to the current image's grid.
    void SetCursor(VoxelIndex voxel);
    VoxelIndex Cursor() const { return VoxelIndex{m_nCursorX, m_nCursorY, m_nCursorZ}; }

    CVelmoranApp& App() { return m_app; }
    UserPrompts& Prompts() { return m_prompts; }
    // Where the libraries' messages go when no job has taken them.
    MessageSink& LibraryMessages();
    // The running jobs: a command waits for none, the runner waits until there are none.
    JobTracker& Jobs() { return m_jobs; }

    // The document's commands (File Open, Save, Save As).
    void AddCommands(CommandTable& table);

    // DICOM and DTI tensor commands (DicomCommands.cpp, DicomDtiJobs.cpp). The series loader reads
    // the chosen file and its numbered successors (DicomSeriesNames.h) into thumbnails 0..99 and shows
    // the mosaic; the file loader reads one file into thumbnail 0 and shows it alone.
    void OnLoadDicomSeries();
    void OnLoadDicomFile();
    void OnDicomTransfer();
    void OnObtainTensorAndFA();
    void AddDicomDtiCommands(CommandTable& table);
    // The view that shows the document (null while none does): it attaches itself when it is made
    // and detaches when it goes.
    void AttachView(DocumentView* view) { m_pView = view; }
    DocumentView* ActiveView() const { return m_pView; }
    // The launcher of the document's own jobs (DICOM halving, tensors, Brodmann fibre counts), one
    // job at a time.
    std::unique_ptr<JobLauncher> m_pDocumentJobs;

    std::unique_ptr<KVQ_Coregistration> m_pCoregistration;  // made and destroyed with the document
    std::unique_ptr<KVQ_NIFTI_IO> m_pNiftiIO;
    std::unique_ptr<KVQ_DTIProcessing> m_pDTIProcessing;
    // The spreadsheet object of the commands that run on the window thread (a batch takes its own).
    std::unique_ptr<KVQ_Excel> m_pExcel;
    // The rendering library; it keeps its last picture, which the view draws again on a repaint.
    std::unique_ptr<KVQ_3DReconstruct> m_p3DReconstruct;
    std::unique_ptr<KVQ_fMRIProcessing> m_pfMRIProcessing;
    std::unique_ptr<KVQ_Harnoch> m_pHarnoch;
    // Modeless dialogs: made once by the main window (MakeModelessDialogs) and kept by the document,
    // their windows shown on first use (the counters say whether that has happened) and kept until
    // the document goes. The progress window is made with the document.
    CInfoShowDlg* m_pInfoShowDlg = nullptr;
    std::unique_ptr<CProgressWin> m_pProgressWin;
    IndexesBADlg* m_pIndexesBADlg = nullptr;
    CIndexesAALDlg* m_pIndexesAALDlg = nullptr;
    int m_nInfoShowCount = 0;
    // The activation report dialog (no menu item; the view's command 32780 shows it).
    CActivationShowDlg* m_pActivationShowDlg = nullptr;
    int m_nActivationShowCount = 0;
    // The structural-network dialog (no menu item; the view's command 32806 shows it).
    CSmallWorldNetworkDlg* m_pSmallWorldNetworkDlg = nullptr;
    int m_nSmallWorldNetworkCount = 0;
    // The Olvessa model dialog (menu "ZQV", "Construction and Analysis": the view's command 32808).
    CfMRISmallWorldNetworkDlg* m_pfMRISmallWorldNetworkDlg = nullptr;
    int m_nfMRISmallWorldNetworkCount = 0;
    // The model's visualization dialog (menu "ZQV", "Visualization": the view's command 32912).
    CZQVVisualizationDlg* m_pZQVVisualizationDlg = nullptr;
    int m_nZQVVisualizationCount = 0;
    // Takes a modeless dialog into the document's keeping and returns it. The kept dialogs go first
    // when the document goes, so none outlives the library objects its work uses.
    template <class Dialog>
    Dialog* KeepModelessDialog(std::unique_ptr<Dialog> dialog) {
        Dialog* kept = dialog.get();
        m_modelessDialogs.push_back(std::move(dialog));
        return kept;
    }
    // Describes the current image again in a shown information dialog; set with that dialog.
    std::function<void()> m_refreshImageInformation;
    // The modeless windows (progress and every kept dialog); the main window makes them its own
    // windows so they stay in front of it.
    std::vector<QDialog*> ModelessWindows() const;
    int m_nProgressWinCount = 0;
    nifti_image* m_pImage = nullptr;      // the current image (made by m_pNiftiIO)
    nifti_image* m_pSaveImage = nullptr;  // the copy File Save writes; owned
    int m_bImageShown = 0;                // 1 once an image is in the three panes
    int m_nDisplayMode = kDisplayThreePanes;
    CSliceBitmaps m_SliceBitmaps;
    int m_nCursorX = 0, m_nCursorY = 0, m_nCursorZ = 0;
    int m_nOriginX = 0, m_nOriginY = 0, m_nOriginZ = 0;
    ImageGreyLevels m_greyLevels;  // of the current image, read once when it is opened
    int m_nFileCount = 0;  // plain files found in the render-template folder at start-up
    // The last local network matrix (Q x Q) a local network command handed to the view, kept until
    // the next one replaces it.
    std::vector<float> m_localNetworkMatrix;

    // Image transform, overlay and single-image commands (ImageTransformCommands.cpp,
    // ImageUtilityCommands.cpp). The two-image commands choose a first image and a reference, then
    // an output; each ends with its message.
    void OnBuildBAMNIMask();           // 32790
    void OnNiftiTransform();           // 32791
    void OnNiftiRGBTransform();        // 32792
    void OnNiftiTransformTrilinear();  // 32825
    void OnNiftiResampling();          // 32798
    // The statistic image m_pStatImage over a chosen atlas, shown in the three panes (no command).
    void ShowOverlayImage();
    void OnSplit4DTo3D();      // 32887
    void OnNiftiCorrection();  // 32908
    // Writes the axial pane as a .bmp file (no command); returns 0.
    int OnSaveBmp();
    void AddImageCommands(CommandTable& table);
    // (No command.) Reads the image and the reference (each in turn the current image), keeps full
    // copies of them in m_pWorkImage1 and m_pWorkImage2, and returns the image on the reference's grid
    // by nearest neighbour, named by outputPath as one .nii file and not written. The result belongs
    // to m_pNiftiIO (ReleaseImage frees it early). Null, after one message, when a file cannot be read
    // or the image cannot be made.
    nifti_image* TransformImageToReference(const QString& imagePath, const QString& referencePath,
                                           const QString& outputPath);

    // Brodmann-area fibre connectivity commands (BrodmannFibreCommands.cpp).
    void AddBrodmannFibreCommands(CommandTable& table);
    void OnSaveBAPixelIndex();  // 32793
    void OnReservedCommand();   // 32797
    // Tracks two DTI files on the tracking header template, counts the fibres between the Brodmann
    // areas and writes the count matrix as the one record of "BAConn.dat" (a job on its own thread).
    // The tracking image only serves the count: the current image and the panes stay as they were.
    void OnBAFibreConnFile();      // 32794
    // Record 0 of "BAConn.dat": adjacency, shortest paths, one workbook row and the matrix picture.
    void OnBAFibreConnAnalysis();  // 32795
    // Reads a chosen workbook's number table; nothing is kept.
    void OnReadWriteExcel();       // 32807

    // DTI fibre tracking and DTI-to-NIfTI commands (FibreTrackingCommands.cpp). A cancelled chooser
    // ends the command. The tracking images become the current image, shown in the three panes.
    void AddFibreTrackingCommands(CommandTable& table);
    void OnDTIFactTrack();       // 32785
    void OnDTIVecFAFactTrack();  // 32820
    void OnDTINewFactTrack();    // 32788
    void OnDTIDatToNifti();      // 32786
    void OnDTIRGBDatToNifti();   // 32811
    void OnDTITrack3D();         // 32822
    // The header template of the last tracking or conversion (made by m_pNiftiIO, which frees the
    // one it replaces).
    nifti_image* m_pHeaderTemplate = nullptr;
    // Document-owned copies: the inputs of the two-image commands (1, 2) and spare work images,
    // the statistic and atlas of the overlay. The overlay itself is the NIfTI object's.
    nifti_image* m_pWorkImage1 = nullptr;
    nifti_image* m_pWorkImage2 = nullptr;
    nifti_image* m_pWorkImage3 = nullptr;
    nifti_image* m_pWorkImage4 = nullptr;
    nifti_image* m_pWorkImage5 = nullptr;
    nifti_image* m_pWorkImage6 = nullptr;
    nifti_image* m_pStatImage = nullptr;
    nifti_image* m_pAtlasImage = nullptr;
    nifti_image* m_pOverlayImage = nullptr;

    // The region-value slice of display mode 5, as the visualization dialog leaves it: the picture
    // (bottom-up bits of m_nSliceWidth x m_nSliceHeight, owned by m_SliceBitmaps), its value range
    // and its region labels (m_nSliceRegionCount + 1 entries, owned by m_SliceBitmaps).
    const unsigned char* m_pSliceImage = nullptr;
    int m_nSliceWidth = 0;
    int m_nSliceHeight = 0;
    float m_fMinValue = 0.0f;
    float m_fMaxValue = 0.0f;
    REGIONLABELPAR* m_pRegionLabels = nullptr;
    int m_nSliceRegionCount = 0;

    // Atlas warps into one subject's space and their checks (SubjectAtlasCommands.cpp). The warp is
    // the DTI object's (ObtainDTIBAMask); m_pWarpImage, m_strMatPath and m_strOutputPath describe the
    // last one, m_pWorkImage5 / m_pWorkImage6 hold its reference volume and atlas.
    void AddSubjectAtlasCommands(CommandTable& table);
    void OnSubjectAtlasWarp();    // 32813
    void OnCheckSubjectAAL();     // 32818
    void OnCheckSubjectBAMask();  // 32819
    // Shows the overlay of the underlay and overlay files in the three panes and warps the atlas onto
    // the reference volume's grid (named by the output path, not written). `unused` is a record of
    // six values the check commands hand over and nothing reads.
    void BuildSubjectAtlasWithOverlay(const QString& underlay, const QString& overlay, const QString& atlas,
                                      const QString& reference, const QString& matPath, const QString& outputPath,
                                      const std::array<float, 6>* unused);
    // The last warp again with the subject's position first adjusted, shown over the overlay's
    // second image (no command reaches it). Returns 0.
    int RebuildSubjectMaskAdjusted(const NORMADJPAR* adjustment);
    // Writes the last warp under its output path and says "Mask save finish" (no command reaches it).
    void SaveSubjectMask();
    nifti_image* m_pWarpImage = nullptr;  // the last warp; owned (the DTI object hands it over)
    QString m_strMatPath;
    QString m_strOutputPath;

private:
    // Reads an image for a command; null, after one message naming the path and the reason, when it
    // cannot be read. The image becomes the current one (the previous one is released). `toMend`
    // takes voxel sizes of 0 or not finite, which only the correction reads (to mend them).
    nifti_image* ReadCurrentImage(const QString& path, bool toMend = false);
    // The two-image commands: the library call gets the two inputs, the output path and extension.
    using TwoImageOperation = std::function<nifti_image*(const nifti_image*, const nifti_image*, const std::string&,
                                                         const std::string&)>;
    void RunTwoImageCommand(const TwoImageOperation& operation, const QString& closingMessage);
    // Makes `overlay` (made by m_pNiftiIO) the current image and the kept overlay and shows it in the
    // three panes through its origin voxel.
    void ShowOverlayInPanes(nifti_image* overlay);
    // Puts the atlas (m_pWorkImage6) onto the reference's grid (m_pWorkImage5) with the kept .mat and
    // output paths; replaces m_pWarpImage (null when the warp failed, after the DTI object's message).
    bool WarpSubjectAtlas(const NORMADJPAR* adjustment);
    // Reads an image and keeps a full copy of it in `copy`; false after one message when it cannot be
    // read or kept. The image read becomes the current one only when `becomesCurrent` (the atlas
    // checks keep their overlay current while they read the warp's inputs).
    bool ReadAndKeepCopy(const QString& path, nifti_image*& copy, bool becomesCurrent);
    // Fibre tracking commands: reads a header template of the data root into m_pHeaderTemplate
    // (false after "Opening file failed" or the reason it cannot be read); shows a tracking image
    // as the current one; the two tracking and the two conversion commands.
    bool ReadHeaderTemplate(const char* windowsPath);
    void ShowTrackingImage(nifti_image* image);
    enum class TrackingKind { Direction, DirectionTimesFa };
    void RunTemplateTracking(TrackingKind kind);
    void RunDatConversion(bool colour);

    std::vector<std::unique_ptr<QDialog>> m_modelessDialogs;
    DocumentView* m_pView = nullptr;
    CVelmoranApp& m_app;
    UserPrompts& m_prompts;
    JobTracker m_jobs;
    std::unique_ptr<LibraryMessageSink> m_libraryMessages;  // the processing library's messages
};

// The render-template folder under the data root.
std::filesystem::path RenderTemplateFolder();

// Shows the progress window with range 0..steps and starts the job through the document's job
// launcher; the job tracker counts it from here to its end. While another job runs, says so instead.
void StartDocumentJob(CVelmoranDoc& doc, const QString& what, int steps, std::function<bool(JobContext&)> job);
