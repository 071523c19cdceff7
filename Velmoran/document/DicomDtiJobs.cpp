// The document's DICOM and DTI commands and the two folder jobs among them. Both jobs ask for their
// folder and check what it holds on the window thread, then run through the document's job launcher
// with one progress step per file and its name on the step line: the halving of every DICOM file of
// a folder into its subfolder "128", and the tensor and FA images of a diffusion series.
#include "document/DocumentView.h"
#include "document/VelmoranDoc.h"

#include "platform/ChosenFolderReadHold.h"
#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "document/DtiSeriesFiles.h"
#include "harnoch/KVQ_Harnoch.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "platform/JobLauncher.h"
#include "platform/UserPrompts.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/file_names.h"
#include "velmoran_common/folder_listing.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/nifti_image.h"

#include <mutex>

// Fills the table for the four commands and makes the launcher that every StartDocumentJob call
// goes through. It has to run before any command that starts a job, the Brodmann connectivity one
// included, because StartDocumentJob uses m_pDocumentJobs without testing it.
void CVelmoranDoc::AddDicomDtiCommands(CommandTable& table) {
    table.Add(CommandTarget::Document, ID_LOAD_DICOM_SERIES, [this] { OnLoadDicomSeries(); });
    table.Add(CommandTarget::Document, ID_LOAD_DICOM_FILE, [this] { OnLoadDicomFile(); });
    table.Add(CommandTarget::Document, ID_DICOM_TRANSFER, [this] { OnDicomTransfer(); });
    table.Add(CommandTarget::Document, ID_OBTAIN_TENSOR_AND_FA, [this] { OnObtainTensorAndFA(); });

    // A second registration keeps the launcher already made; replacing it here would destroy one
    // that may have a job under way.
    if (m_pDocumentJobs) return;
    // The launcher is given the progress window's pointer as it stands at this moment, while the
    // view is looked up afresh at each call.
    m_pDocumentJobs = std::make_unique<JobLauncher>(JobWindow{m_prompts, m_jobs, m_pProgressWin.get(), [this] {
        if (ActiveView()) ActiveView()->ShowProgressWin();  // the view attaches itself after the document is made
    }});
}

// Hands a job to the document's one launcher. `steps` is the upper end of the progress range, so a
// job should report 1 up to `steps`. The job outlives the command that starts it: whatever it
// captures must be owned by the closure or outlast the run.
void StartDocumentJob(CVelmoranDoc& doc, const QString& what, int steps, std::function<bool(JobContext&)> job) {
    JobOptions options;
    options.what = what;
    options.rangeHi = steps;
    doc.m_pDocumentJobs->Start(options, std::move(job));  // refused with a message while one runs
}

// Checks the folder on the window thread and leaves the halving to the job. The hold is taken
// before the listing and then moved into the job, so listing and reading happen under one hold. It
// is a shared_ptr because std::function accepts only closures that can be copied.
void CVelmoranDoc::OnDicomTransfer() {
    const QString folder = m_prompts.ChooseFolder(QString());
    if (folder.isEmpty()) return;
    std::shared_ptr<FixedFolderHold> held = HoldChosenFolderForReading(folder.toStdString(), m_prompts);
    if (!held) return;
    const std::vector<std::filesystem::path> files =
        ListFolderSorted(std::filesystem::path(folder.toStdString()), ListingKind::Files);
    // Also keeps the progress range at one step or more.
    if (files.empty()) {
        m_prompts.ShowMessage(QStringLiteral("%1 holds no files to halve").arg(folder));
        return;
    }
    StartDocumentJob(*this, QStringLiteral("halve the DICOM files"), static_cast<int>(files.size()),
                     [files, held = std::move(held)](JobContext& context) {
                         // The job's own DICOM object: the window thread keeps the document's.
                         KVQ_Harnoch harnoch;
                         // The DICOM layer's messages are kept, so a folder of many unreadable files
                         // ends in one message instead of one per file.
                         RecordingSink recorded;
                         // Set before the first transfer, so that no message of the loop goes past
                         // the recorder.
                         harnoch.SetMessageSink(&recorded);
                         int halved = 0;
                         // A file that fails does not end the loop, and its step is reported like
                         // the others, so the bar reaches its end whatever the number of failures.
                         for (size_t i = 0; i < files.size(); ++i) {
                             context.ReportCaption(files[i].filename().string());
                             if (harnoch.DICOMFileTransfer(files[i].string()) == 1) ++halved;
                             context.ReportProgress(static_cast<int>(i) + 1);
                         }
                         // The outcome is judged by the recorded messages; the count of halved
                         // files only goes into the text. With 10 files of which 2 fail with one
                         // message each, the person reads "8 of 10 files were halved", the first
                         // message in full, and "(and 1 more files not halved)".
                         const std::vector<std::string>& problems = recorded.messages;
                         if (problems.empty()) {
                             context.ShowMessage("DICOM files transformation from 256 to 128 finish", "",
                                                 MessageSeverity::Information);
                             return true;
                         }
                         std::string text = std::to_string(halved) + " of " + std::to_string(files.size()) +
                                            " files were halved into the folder \"128\". " + problems.front();
                         if (problems.size() > 1)
                             text += " (and " + std::to_string(problems.size() - 1) + " more files not halved)";
                         context.ShowMessage(text, "", MessageSeverity::Warning);
                         return false;
                     });
}

// Settles everything that can be refused cheaply (volume numbering, b-values, directions, matching
// counts) before a job starts, so a folder that does not fit together costs no fitting time and
// leaves no half-made result.
void CVelmoranDoc::OnObtainTensorAndFA() {
    const QString folder = m_prompts.ChooseFolder(QString());
    if (folder.isEmpty()) return;
    std::shared_ptr<FixedFolderHold> held = HoldChosenFolderForReading(folder.toStdString(), m_prompts);
    if (!held) return;
    const std::vector<std::filesystem::path> files =
        ListFolderSorted(std::filesystem::path(folder.toStdString()), ListingKind::Files);
    DtiSeriesFiles series;
    DtiGradients gradients;
    std::string problem;
    // The order matters: ReadBValues clears the gradients and sets the number of volumes, and
    // ReadBVectors sizes and checks the directions by that number. The first failure stops the
    // chain, so `problem` describes that one alone.
    if (!OrderDTIFiles(files, series, problem) || !ReadBValues(series.bvalFile, gradients, problem) ||
        !ReadBVectors(series.bvecFile, gradients, problem)) {
        m_prompts.ShowMessage(QString::fromStdString(problem));
        return;
    }
    // The job uses p to index the volumes, the b-values and, three floats at a time, the
    // directions. Equal counts are what keep each of those reads inside its array.
    if (series.volumes.size() != gradients.bValues.size()) {
        m_prompts.ShowMessage(
            QStringLiteral("The folder holds %1, but %2 describes %3; no tensor was fitted")
                .arg(QString::fromStdString(Counted(static_cast<int64_t>(series.volumes.size()), "volume")))
                .arg(QString::fromStdString(series.bvalFile.filename().string()))
                .arg(gradients.bValues.size()));
        return;
    }
    // A plain pointer to the document's object: the job does not own it, so the document must
    // outlast the job.
    KVQ_DTIProcessing* dti = m_pDTIProcessing.get();
    const int count = static_cast<int>(series.volumes.size());
    StartDocumentJob(*this, QStringLiteral("fit the diffusion tensors"), count,
                     [series, gradients, dti, count, held = std::move(held)](JobContext& context) {
                         // Held for the whole series and not per volume: the fit builds up over
                         // `count` calls, and the Brodmann commands lock the same object, so none
                         // of them can come between two volumes.
                         std::scoped_lock hold(*dti);
                         KVQ_NIFTI_IO io;  // the job's own: the window thread keeps the document's
                         nifti_image* tensor = nullptr;
                         nifti_image* fa = nullptr;
                         // OrderDTIFiles has made the numbers run from 1 without gaps, so
                         // volumes[p] is the file numbered p + 1 and belongs to bValues[p].
                         for (int p = 0; p < count; ++p) {
                             const std::string path = series.volumes[p].string();
                             context.ReportCaption(series.volumes[p].filename().string());
                             nifti_image* volume = io.nifti_image_read(path, 1);
                             if (volume == nullptr) {
                                 context.ShowMessage(path + " could not be read: " + io.LastReadFailure(), "",
                                                     MessageSeverity::Warning);
                                 return false;
                             }
                             // `tensor` and `fa` start null and go in by address each time, so
                             // what one call leaves in them reaches the next. The flag is 1 for
                             // the last volume alone: with 65 volumes, at p = 64.
                             const int done = dti->ObtainTensorandFANIm(
                                 gradients.directions.data(), gradients.nB0, gradients.nB1000, p, p == count - 1 ? 1 : 0,
                                 volume, &tensor, &fa, gradients.bValues[p]);
                             // Released before the result is looked at, so a failed fit does not
                             // leave the volume behind and the loop holds one volume at a time.
                             io.ReleaseImage(volume);
                             if (done != 1) return false;  // the DTI layer has said why
                             context.ReportProgress(p + 1);
                         }
                         // Written only after the last volume has gone through. The tensor image
                         // goes first: if it fails, FA is not written; if FA fails, the tensor
                         // file is already there.
                         for (nifti_image* image : {tensor, fa}) {
                             if (io.nifti_image_write(image) != 1) {
                                 context.ShowMessage("Writing " + Utf16ToUtf8(image->fname, image->fname_len) + " failed: " +
                                                         io.LastOperationFailure(),
                                                     "", MessageSeverity::Warning);
                                 return false;
                             }
                         }
                         context.ShowMessage("Obtaining tensor and FA files finish", "", MessageSeverity::Information);
                         return true;
                     });
}
