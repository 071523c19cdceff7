#pragma once
// StructureFunctionCommands: the document's commands without a menu item that relate functional
// connectivity to fibre counts and distances (network/StructureFunctionSummaries.h), each writing
// one summary workbook (KVQ_Excel's OutputLocalEulerDistExcel) into the chosen folder:
//   32828 a row per area 79..84, averaged over the area's records ("EulerDistBA79-84.xlsx");
//   32853 a row per record of area 3, not averaged ("EulerDistBA3.xlsx");
//   32838 one row averaged over the subjects of BAPandNZVale.dat, BAConn.dat, BAEuclDist.dat
//         ("EuclDistBA.xlsx");
//   32876, 32877, 32888, 32889 (the FC/SC family) a row per functional file of the folder with its
//         structural and distance files: Pearson, Spearman, within and across the hemispheres
//         ("FCSCCorrelation.xlsx", "FCSCCorrelationRanks.xlsx", "FCSCIntrahemispheric.xlsx",
//         "FCSCInterhemispheric.xlsx").
// Each runs as a job on a worker thread with the progress window (a step per area or file), not on
// the window thread, as long as reading an area's voxel matrices takes, holding the document's DTI
// object for the run and a spreadsheet object of its own. Every input is checked before the first
// row (the files' lengths against their records, equal subject counts, no negative fibre count): a
// missing or bad file stops the job with its message and path, and nothing is written. The
// whole-brain commands read as many subjects as the files hold. The FC/SC family takes the functional
// files "BAPandNZVale<n>.dat" in the order of n: a folder with none is refused the same way, naming
// the name rule and the files that came close; a look-alike beside taken files is named in the closing
// message, and the run ends not done.

#include "batch/BatchCommandJobs.h"

#include <QObject>

class CVelmoranDoc;
class CVelmoranView;
class CommandTable;
class QWidget;

class StructureFunctionCommands : public QObject {
    Q_OBJECT
public:
    StructureFunctionCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window);

    void AddCommands(CommandTable& table);

private:
    CVelmoranDoc& m_doc;
    BatchCommandJobs m_jobs;
};
