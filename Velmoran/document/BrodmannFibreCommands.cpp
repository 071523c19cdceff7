// The Brodmann-area fibre connectivity commands of the document: the voxel index file of a
// Brodmann label image, and the command id kept without any work. They run on the window thread
// with modal file dialogs; the DTI library does the work and says why when it cannot.
#include "app/CommandTable.h"
#include "app/MenuCommands.h"
#include "document/VelmoranDoc.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "platform/UserPrompts.h"

#include <mutex>

namespace {

const QString kNiftiImageFilter = QStringLiteral("(Nifti image)(*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|(All Images)(*.*)|*.*||");
const QString kDatFileFilter = QStringLiteral("(Nifti image)(*.dat)|*.dat|(All Images)(*.*)|*.*||");

}  // namespace

void CVelmoranDoc::AddBrodmannFibreCommands(CommandTable& table) {
    table.Add(CommandTarget::Document, ID_SAVE_BA_PIXEL_INDEX, [this] { OnSaveBAPixelIndex(); });
    table.Add(CommandTarget::Document, ID_RESERVED_COMMAND, [this] { OnReservedCommand(); });
}

void CVelmoranDoc::OnSaveBAPixelIndex() {
    // A cancelled dialog ends the command: there is nothing to index or nowhere to write it.
    const QString imagePath = m_prompts.ChooseOpenFile(kNiftiImageFilter);
    if (imagePath.isEmpty()) return;
    const QString outputPath = m_prompts.ChooseSaveFile(kDatFileFilter);
    if (outputPath.isEmpty()) return;
    int written = 0;
    {
        std::scoped_lock hold(*m_pDTIProcessing);
        written = m_pDTIProcessing->ObtainPixelNumBAIndex(imagePath.toStdString(), outputPath.toStdString());
    }
    // The library has already said why it wrote nothing.
    if (written == 1) m_prompts.ShowMessage(QStringLiteral("Save BA file finish"), MessageSeverity::Information);
}

void CVelmoranDoc::OnReservedCommand() {}
