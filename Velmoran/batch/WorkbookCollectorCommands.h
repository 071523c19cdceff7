#pragma once
// WorkbookCollectorCommands: six document commands without a menu item around the spreadsheet and
// NIfTI libraries and the view:
//   32830 the volume of each of the 84 areas, 8 mm^3 a voxel times the mean of the subjects' voxel
//         counts of "BA<a>Pixels.dat", one row of "VolumesBA.xlsx" in the chosen folder;
//   32831, 32839, 32840 the numbered workbooks of the chosen folder (batch/NumberedFileList.h), in
//         number order, collected into "SingleCCoefCollection.xlsx", "FCProbabilityCollection.xlsx"
//         or "GlobalCCoefCollection.xlsx" there (a file that is no workbook is skipped and named);
//   32829 one covariate image per subject folder of the chosen study (batch/CovariateImages.h);
//   32892 the view's Brodmann-area rendering, on the window thread.
// All but 32892 run as jobs on a worker thread with the progress window (a step per area, file or
// subject), not on the window thread, each with spreadsheet and NIfTI objects of its own; so 32829
// leaves the document's current image and its image copies (one of them the activation dialog's
// statistic image) as they were. Inputs are checked before anything is written: a missing or bad
// voxel-count file stops 32830 with "Opening Pixels file failed " and its path; a missing covariate
// workbook, a cell in it that is no number, or fewer values than subject folders stop 32829 with a
// message naming the file (and the cell).

#include "batch/BatchCommandJobs.h"

#include <QObject>

class CVelmoranDoc;
class CVelmoranView;
class CommandTable;
class QWidget;

class WorkbookCollectorCommands : public QObject {
    Q_OBJECT
public:
    WorkbookCollectorCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window);

    void AddCommands(CommandTable& table);

private:
    CVelmoranView& m_view;
    BatchCommandJobs m_jobs;
};
