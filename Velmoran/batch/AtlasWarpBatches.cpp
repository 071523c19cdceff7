#include "batch/AtlasWarpBatches.h"

#include "app/CommandTable.h"
#include "app/MenuCommands.h"
#include "batch/StudyFolders.h"
#include "batch/SubjectInputs.h"
#include "document/VelmoranDoc.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/nifti_image.h"

namespace {

std::vector<BatchItem> SubjectItems(const std::filesystem::path& chosen) {
    std::vector<BatchItem> items;
    for (const FOLDERINFOPAR& folder : ListSubjectFolders(chosen))
        items.push_back({folder.folderPath, folder.folderPath.filename().string()});
    return items;
}

// The first listed file (slot 2 of entry 0) of a scanner's table; empty when it found none.
std::filesystem::path FirstListed(const FileTable& table) {
    if (table.count < 1 || table.entries.empty()) return {};
    return table.entries[0].slotPath[2];
}

// Keeps the DTI layer's last message, so a subject it refuses is skipped with its reason.
class LastMessage : public MessageSink {
public:
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity) override { last = text; }
    std::string last;
};

}  // namespace

BatchCaptions SubjectAtlasWarpCaptions() {
    BatchCaptions captions;
    captions.running = QStringLiteral("Warping atlases, please wait ....");
    captions.finished = QStringLiteral("Write BA finish");
    return captions;
}

BatchWork SubjectAtlasWarpWork() {
    // The job's own library objects: no other thread touches them while it runs.
    struct Run {
        KVQ_NIFTI_IO io;
        KVQ_DTIProcessing dti;
        LastMessage messages;
    };
    auto run = std::make_shared<Run>();
    run->dti.SetMessageSink(&run->messages);
    BatchWork work;
    work.what = QStringLiteral("warp the atlases");
    work.listItems = SubjectItems;
    work.step = [run](const BatchItem& subject, JobContext&) -> std::string {
        const std::filesystem::path reference = FirstListed(ScanFirstVolumeFiles(subject.path));
        const std::filesystem::path atlas = FirstListed(ScanAALFiles(subject.path));
        const std::filesystem::path parameters = FirstListed(ScanSegSnMatFiles(subject.path));
        if (reference.empty()) return "no first volume (...01.nii)";
        if (atlas.empty()) return "no AAL atlas (aa...al.nii)";
        if (parameters.empty()) return "no segmentation parameters (...seg_sn.mat)";

        std::string error;
        // The reference gives only its grid: its header is enough.
        nifti_image* grid = run->io.nifti_image_read(reference.string(), 0);
        if (grid == nullptr) return reference.filename().string() + " could not be read";
        SubjectImage referenceImage(grid, ImageReleaser{&run->io});
        SubjectImage atlasImage = ReadSubjectImage(run->io, atlas, error);
        if (!atlasImage) return error;

        run->messages.last.clear();
        const std::filesystem::path output = subject.path / "Waal.nii";
        nifti_image* warped = run->dti.ObtainDTIBAMask(parameters.string(), atlasImage.get(), referenceImage.get(),
                                                       output.string());
        if (warped == nullptr) return run->messages.last;
        const bool written = run->io.nifti_image_write(warped) == 1;
        FreeNiftiImage(warped);
        if (!written) return "could not write " + output.string();
        return {};
    };
    return work;
}

AtlasWarpCommands::AtlasWarpCommands(CVelmoranDoc& doc, std::function<void()> showProgressWindow, QObject* parent)
    : QObject(parent) {
    const BatchEnvironment environment{doc.Prompts(), doc.Jobs(), doc.m_pProgressWin.get(), std::move(showProgressWindow)};
    m_subjectAtlasJob = std::make_unique<BatchJob>(environment, SubjectAtlasWarpCaptions());
}

AtlasWarpCommands::~AtlasWarpCommands() = default;  // the job waits for its worker

void AtlasWarpCommands::AddCommands(CommandTable& table) {
    table.Add(CommandTarget::Document, ID_BATCH_SUBJECT_AAL, [this] { OnBatchSubjectAAL(); });
}

void AtlasWarpCommands::OnBatchSubjectAAL() { m_subjectAtlasJob->Start(SubjectAtlasWarpWork()); }
