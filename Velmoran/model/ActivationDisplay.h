#pragma once
// The model dialog's output buttons "Activation" and "Shortest Path(SP)" (with "3D"), without
// their widgets: an activation file shown as an effective-connectivity network in the view (by
// "3D views") or written to a workbook ("Excel"), and the shortest directed path between two
// regions of the file's model drawn in the view (the spreadsheet branch of "Shortest Path(SP)" is
// ShortestPathSpreadsheet.h). They run on the window thread (the view draws there) and use the
// document's library objects and the view's rendering wrappers; the progress window shows their
// lines through the launcher given. Every failure is one message and the run ends with nothing
// drawn or written.

#include "model/ActivationModel.h"

#include <QString>

#include <filesystem>
#include <string>

class CVelmoranDoc;
class CVelmoranView;
class JobLauncher;
struct nifti_image;

// The dialog's kept template and label copies, refreshed by every run that shows a model.
struct KeptRenderImages {
    nifti_image*& templateCopy;
    nifti_image*& maskCopy;
};

// The workbook of the "Excel" output, in the folder of the result workbooks that no study folder
// places: "<data root>/WorkSpace/NetworkMeasures/ActivationTable_<BA|AAL>_<file stem>.xlsx".
std::filesystem::path ActivationTableWorkbook(ModelAtlas atlas, const std::filesystem::path& activationFile);

// The "3D views" values a run shows: 1 and more. 14, 15 and 22 and more have no rendering of their
// own: the rendering library presents its last picture again.
bool ViewRenders(int views);

// "Activation": asks for the activation file ("All Files (*.dat)|*.dat||"), loads its model, makes
// the table and shows it (or writes it). True when something was drawn or written, or the rendering
// job started (its picture is presented when it ends).
bool RunActivationDisplay(CVelmoranDoc& doc, CVelmoranView& view, JobLauncher& progress,
                          const ModelAnalysisSettings& settings, KeptRenderImages kept);

// "Shortest Path(SP)" with "3D": the activation file's model as for "Activation", then the path
// between the regions of "Brain regions of SP" drawn in the view (display mode 6).
bool RunShortestPath3D(CVelmoranDoc& doc, CVelmoranView& view, JobLauncher& progress,
                       const ModelAnalysisSettings& settings, KeptRenderImages kept);
