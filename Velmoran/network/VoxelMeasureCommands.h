#pragma once
// VoxelMeasureCommands: the voxel-level nodal degree and centrality of the Brodmann areas over the
// records of a chosen folder's per-area files (network/VoxelMeasures.h). It puts into the command
// table the document's commands without a menu item, 32841 (nodal degree, positive functional
// values), 32842 (nodal degree, negative) and 32844 (centrality, negative), and the view's 32846
// (network/VoxelCentralityJobs.h), and sets the network dialog's buttons "Nodal Degree(Voxel)" and
// "Centrality(Voxel)".
//
// Every one runs as a job on a worker thread with the progress window, not on the window thread,
// as long as it takes an area of hundreds of voxels through all-pairs shortest paths, holding the
// document's processing and DTI objects for the run and a spreadsheet object of its own:
//   * 32841, 32842, 32844: a batch step per area 1..84, each area's row of the nodal-property
//     workbook (sheets "SC" and "FC") written as the area ends, into the folder's
//     NodalDegreeVoxelPositive.xlsx, NodalDegreeVoxelNegative.xlsx or CentralityVoxelNegative.xlsx;
//   * "Nodal Degree(Voxel)": a batch step per area 1..84, every record's structural nodal degree
//     at the dialog's sparsity in the area's workbook NodalDegree_<mode>_<sparsity>_Area<k>.xlsx of
//     the folder (the network measures' names), a row per record.
// Before the first result every area's Pixels file is read and its matrix files are checked
// against it: a missing or short file stops the job with its message and the path, and nothing is
// written.

#include "batch/BatchCommandJobs.h"

#include <QObject>

#include <memory>

class CVelmoranDoc;
class CVelmoranView;
class CommandTable;
class QWidget;
class CentralityVoxelDialogJob;
class VoxelCentralityViewJob;

class VoxelMeasureCommands : public QObject {
    Q_OBJECT
public:
    VoxelMeasureCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window);
    ~VoxelMeasureCommands() override;

    void AddCommands(CommandTable& table);

    // The dialog's "Nodal Degree(Voxel)": reads its fields, then asks for the folder.
    void OnNodalDegreeVoxel();

    VoxelCentralityViewJob& ViewJob() { return *m_viewJob; }

private:
    CVelmoranDoc& m_doc;
    BatchCommandJobs m_jobs;  // 32841, 32842, 32844 and "Nodal Degree(Voxel)"
    BatchJob& m_nodalDegreeVoxelJob;
    std::unique_ptr<VoxelCentralityViewJob> m_viewJob;
    std::unique_ptr<CentralityVoxelDialogJob> m_dialogJob;
};
