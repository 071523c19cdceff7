#pragma once
// NetworkDialogTools: the four tools in the bottom row of the network dialog, set as its button
// handlers while this object lives:
//   * "Vectxt->Excel": the text file of numbers the person chooses (core/TextNumberTable.h), Row x
//     Col numbers column after column, written as the first sheet of the workbook beside it named
//     after it with ".xlsx" (a re-run replaces it), and a message says where it went. A file that
//     does not fill the table (too few numbers, a word among them) is refused and nothing is written.
//     One small file: it stays on the window thread.
//   * "FiterTransf(dcm)", "Sample(dcm)", "Mirr": every plain file of a chosen folder handed to the
//     document's DICOM object (filter with FSize, sample with Sample, mirror), its result in the
//     subfolder "Filtered", "Sampled" or "Mirrored". They run as a batch job with the progress
//     window, one step per file, not on the window thread, since a folder may hold thousands of
//     files; each lists its folder itself, sorted by name, so no tool shares a file table with a
//     running fibre job. A file the conversion leaves alone is the step's skip reason, named in the
//     closing message after the finish text; an empty folder ends with the finish text.

#include "batch/BatchJob.h"

#include <QObject>

#include <memory>

class CVelmoranDoc;
class CSmallWorldNetworkDlg;

class NetworkDialogTools : public QObject {
    Q_OBJECT
public:
    NetworkDialogTools(CVelmoranDoc& doc, QObject* parent);
    ~NetworkDialogTools() override;  // the dialog's buttons go back to greyed

    void OnVectxtToExcel();
    void OnFilterTransfDcm();
    void OnSampleDcm();
    void OnMirrorDcm();

    enum class DicomTool { Filter, Sample, Mirror };
    // The tool's run on a folder (empty: asks for it). False when nothing started.
    bool RunDicomTool(DicomTool tool);
    bool Running() const;
    void Wait();

private:
    void WriteTextTable();

    CVelmoranDoc& m_doc;
    std::unique_ptr<BatchJob> m_jobs[3];  // by DicomTool
};
