/*
 * Connects four buttons of the small world network dialog to their tools: one writes a text table
 * to a workbook during the press, and three convert the DICOM files of a folder as batch jobs.
 * Each press first takes over the dialog's fields, checks the values it uses and only then asks
 * for a file or folder. The DICOM buttons share RunDicomTool, which picks the size, the texts and
 * the conversion call by tool. The handlers capture this object and the jobs use the document's
 * DICOM object, so the destructor waits for the jobs and then removes the handlers.
 */
#include "network/NetworkDialogTools.h"

#include "core/TextNumberTable.h"
#include "document/DocumentView.h"
#include "document/VelmoranDoc.h"
#include "harnoch/KVQ_Harnoch.h"
#include "lumbrid/KVQ_Excel.h"
#include "network/SmallWorldNetworkDlg.h"
#include "platform/CommandTable.h"
#include "platform/UserPrompts.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/folder_listing.h"
#include "velmoran_common/message_sink.h"

#include <exception>
#include <filesystem>

namespace {

// Labels and patterns alternate between single bars and a double bar ends the list, as in MFC file
// dialogs.
const QString kTextFilter = QStringLiteral("(Txt File)(*.txt)|*.txt|(All Files)(*.*)|*.*||");

// The finished text closes a run and is also shown alone when the folder holds no files; the other
// text names the work for the batch job.
struct ToolText {
    const char* finished;
    const char* what;
};

// Indexed by the value of DicomTool, as m_jobs is, so the rows must keep the order of that
// enumeration.
const ToolText kToolTexts[] = {
    {"DICOM filter transformation  finish", "filter the DICOM files"},
    {"DICOM sample  finish", "sample the DICOM files"},
    {"DICOM mirror  finish", "mirror the DICOM files"},
};

BatchCaptions ToolCaptions(const char* finished) {
    BatchCaptions captions;
    captions.running = QStringLiteral("Procedure is running, please waiting ....");
    captions.firstPosition = 1;
    captions.finished = QString::fromUtf8(finished);
    captions.itemsNoun = QStringLiteral("files");
    return captions;
}

// The workbook of a text table: beside it, its name with ".xlsx", never the chosen file itself.
std::filesystem::path TableWorkbookPath(const std::filesystem::path& text) {
    std::filesystem::path workbook = text;
    workbook.replace_extension(".xlsx");
    // Reached when the chosen file already ends in .xlsx: a.xlsx is then written to a.xlsx.xlsx,
    // whereas a.txt simply gives a.xlsx.
    if (workbook == text) workbook += ".xlsx";
    return workbook;
}

// What one run of a DICOM tool holds on its worker: the document's DICOM object, its messages kept
// here (a file left alone is a skip reason, not a message box of its own) and given back at the end.
struct DicomToolRun {
    KVQ_Harnoch* harnoch = nullptr;
    MessageSink* documentSink = nullptr;
    RecordingSink kept;
    int size = 0;
};

}  // namespace

NetworkDialogTools::NetworkDialogTools(CVelmoranDoc& doc, QObject* parent) : QObject(parent), m_doc(doc) {
    // The jobs are made even without a dialog, so Running and Wait can use each entry without a
    // null test. The view is looked up when the progress window is to be shown, not here, because
    // the active view may change or be absent by then.
    for (int t = 0; t < 3; ++t) {
        m_jobs[t] = std::make_unique<BatchJob>(
            BatchEnvironment{m_doc.Prompts(), m_doc.Jobs(), m_doc.m_pProgressWin.get(),
                             [this] {
                                 if (m_doc.ActiveView()) m_doc.ActiveView()->ShowProgressWin();
                             }},
            ToolCaptions(kToolTexts[t].finished));
    }
    if (CSmallWorldNetworkDlg* dialog = m_doc.m_pSmallWorldNetworkDlg) {
        dialog->SetButtonHandler(CSmallWorldNetworkDlg::IDC_VECTXT_TO_EXCEL, [this] { OnVectxtToExcel(); });
        dialog->SetButtonHandler(CSmallWorldNetworkDlg::IDC_FILTER_TRANSF_DCM, [this] { OnFilterTransfDcm(); });
        dialog->SetButtonHandler(CSmallWorldNetworkDlg::IDC_SAMPLE_DCM, [this] { OnSampleDcm(); });
        dialog->SetButtonHandler(CSmallWorldNetworkDlg::IDC_MIRROR_DCM, [this] { OnMirrorDcm(); });
    }
}

NetworkDialogTools::~NetworkDialogTools() {
    // Waiting comes first, while the jobs and the document they work on still exist. Clearing the
    // handlers afterwards keeps a dialog that lives longer from calling into a destroyed object.
    Wait();
    if (CSmallWorldNetworkDlg* dialog = m_doc.m_pSmallWorldNetworkDlg) {
        for (int id : {CSmallWorldNetworkDlg::IDC_VECTXT_TO_EXCEL, CSmallWorldNetworkDlg::IDC_FILTER_TRANSF_DCM,
                       CSmallWorldNetworkDlg::IDC_SAMPLE_DCM, CSmallWorldNetworkDlg::IDC_MIRROR_DCM})
            dialog->SetButtonHandler(id, {});
    }
}

bool NetworkDialogTools::Running() const {
    for (const auto& job : m_jobs)
        if (job->Running()) return true;
    return false;
}

void NetworkDialogTools::Wait() {
    for (const auto& job : m_jobs) job->Wait();
}

void NetworkDialogTools::OnVectxtToExcel() {
    // A button has no command boundary of its own: a failure (a table too large for the memory
    // among them) ends the press with one message instead of leaving the event loop.
    try {
        WriteTextTable();
    } catch (...) {
        m_doc.Prompts().ShowMessage(QString::fromStdString(
            FailureMessageText(std::current_exception(), "write the text table to a workbook")));
    }
}

// Runs entirely within the button press and may throw; OnVectxtToExcel turns that into a message.
// A cancelled file choice ends it silently, and the workbook is begun only once all numbers have
// been read.
void NetworkDialogTools::WriteTextTable() {
    CSmallWorldNetworkDlg* dialog = m_doc.m_pSmallWorldNetworkDlg;
    if (dialog == nullptr || !dialog->UpdateData(true)) return;
    const int rows = dialog->nRow, columns = dialog->nCol;
    UserPrompts& prompts = m_doc.Prompts();
    // A table of no cell, or one no worksheet holds, is refused before anything is read or written.
    if (rows < 1 || columns < 1 || rows > kTextTableMaxRows || columns > kTextTableMaxColumns) {
        prompts.RefuseSetting(QStringLiteral("A table of %1 and %2 cannot be written: Row must lie in 1 to "
                                           "%3 and Col in 1 to %4. Nothing was written.")
                                .arg(QString::fromStdString(Counted(rows, "row")))
                                .arg(QString::fromStdString(Counted(columns, "column")))
                                .arg(kTextTableMaxRows)
                                .arg(kTextTableMaxColumns));
        return;
    }
    const QString chosen = prompts.ChooseOpenFile(kTextFilter);
    if (chosen.isEmpty()) return;
    const std::filesystem::path text = chosen.toStdString();
    std::vector<float> values;
    std::string problem, unreadable;
    if (!ReadColumnMajorNumbers(text, rows, columns, values, problem, unreadable)) {
        // An empty problem means that the file itself could not be read, and unreadable then
        // carries the detail. Otherwise the file was read but does not fit the table, and problem
        // says how.
        if (problem.empty())
            prompts.ShowMessage(QStringLiteral("Opening file rp_*.txt failed\n") + QString::fromStdString(unreadable));
        else  // a table the file does not fill is never padded
            prompts.RefuseSetting(QString::fromStdString(problem) + QStringLiteral(" Nothing was written."));
        return;
    }
    KVQ_Excel& excel = *m_doc.m_pExcel;
    const std::filesystem::path workbook = TableWorkbookPath(text);
    // The target has to be set before WriteTxtToExcel, which is given only the numbers and the
    // table's size.
    excel.BeginResultWorkbook(workbook, {});
    if (excel.WriteTxtToExcel(values.data(), rows, columns) == 0) return;  // a failure has told the person why
    prompts.ShowMessage(QStringLiteral("The table of %1 and %2 is stored in %3")
                            .arg(QString::fromStdString(Counted(rows, "row")))
                            .arg(QString::fromStdString(Counted(columns, "column")))
                            .arg(QString::fromStdString(workbook.string())),
                        MessageSeverity::Information);
}

void NetworkDialogTools::OnFilterTransfDcm() { RunDicomTool(DicomTool::Filter); }
void NetworkDialogTools::OnSampleDcm() { RunDicomTool(DicomTool::Sample); }
void NetworkDialogTools::OnMirrorDcm() { RunDicomTool(DicomTool::Mirror); }

// Returns false when a value is refused, another job is running or the folder choice is cancelled.
// An empty folder counts as done and returns true without starting a job; otherwise the result is
// that of StartOn.
bool NetworkDialogTools::RunDicomTool(DicomTool tool) {
    CSmallWorldNetworkDlg* dialog = m_doc.m_pSmallWorldNetworkDlg;
    if (dialog == nullptr) return false;
    // A field that is no number has been refused: nothing starts on values that were not typed.
    if (!dialog->UpdateData(true)) return false;
    UserPrompts& prompts = m_doc.Prompts();
    const ToolText& texts = kToolTexts[static_cast<int>(tool)];
    BatchJob& job = *m_jobs[static_cast<int>(tool)];
    // Tested before the folder is asked for, so nobody chooses one in vain. The tools share the
    // document's DICOM object and swap its message sink, so two runs must not overlap.
    if (!m_doc.Jobs().IsIdle() || job.Running()) {
        prompts.ShowMessage(kAnotherJobIsRunning);
        return false;
    }
    // The callbacks below hold this object jointly, so it outlives this function for as long as
    // the job keeps them.
    auto run = std::make_shared<DicomToolRun>();
    run->harnoch = m_doc.m_pHarnoch.get();
    // Mirroring takes no size, so its 0 is never used. The limits below differ: a filter size of 0
    // is accepted, while a sampling step must be at least 1.
    run->size = tool == DicomTool::Filter ? dialog->nFSize : tool == DicomTool::Sample ? dialog->nSample : 0;
    if (tool == DicomTool::Filter && run->size < 0) {
        prompts.RefuseSetting(QStringLiteral("The filter size %1 is below 0; no file was filtered.").arg(run->size));
        return false;
    }
    if (tool == DicomTool::Sample && run->size < 1) {
        prompts.RefuseSetting(QStringLiteral("The sampling step %1 is below 1; no file was sampled.").arg(run->size));
        return false;
    }
    const QString chosen = prompts.ChooseFolder(QString());
    if (chosen.isEmpty()) return false;
    const std::filesystem::path folder = chosen.toStdString();
    // Only the folder's own files: the tools' subfolders, outputs of earlier runs among them, are
    // never entered.
    if (ListFolderSorted(folder, ListingKind::Files).empty()) {
        prompts.ShowMessage(QString::fromUtf8(texts.finished), MessageSeverity::Information);
        return true;
    }
    BatchWork work;
    work.what = QString::fromUtf8(texts.what);
    // The job lists the folder again instead of reusing the list tested above, so the files
    // present at that moment are the ones processed.
    work.listItems = [](const std::filesystem::path& chosenFolder) {
        std::vector<BatchItem> items;
        for (const auto& file : ListFolderSorted(chosenFolder, ListingKind::Files))
            items.push_back({file, file.filename().string()});
        return items;
    };
    // The previous sink is remembered before it is replaced, and the end callback puts it back.
    // The replacement lives in the shared run object, so the pointer given to the DICOM object
    // stays valid until then.
    work.begin = [run](JobContext&) {
        run->documentSink = run->harnoch->GetMessageSink();
        run->harnoch->SetMessageSink(&run->kept);
        return true;
    };
    work.step = [run, tool](const BatchItem& item, JobContext&) -> std::string {
        const std::string path = item.path.string();
        const int done = tool == DicomTool::Filter   ? run->harnoch->DICOMFilterTransfer(path, run->size)
                         : tool == DicomTool::Sample ? run->harnoch->DICOMSampleTransf(path, run->size)
                                                     : run->harnoch->DICOMMirror(path);
        // An empty text reports success and any other text is the reason the file was left alone.
        // The reason is fetched right after the call, before the next file can change it, and
        // returned as a copy.
        if (done == 1) return {};
        const std::string& reason = run->harnoch->LastReason();
        return reason.empty() ? std::string("it was not converted") : reason;
    };
    work.end = [run] { run->harnoch->SetMessageSink(run->documentSink); };
    return job.StartOn(folder, std::move(work));
}
