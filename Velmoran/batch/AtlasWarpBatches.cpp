#include "batch/AtlasWarpBatches.h"

#include "platform/CommandTable.h"
#include "core/MenuCommands.h"
#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "core/MadeSubjectFolder.h"
#include "document/VelmoranDoc.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/nifti_image.h"

#include <QWidget>

namespace {

// The first listed file (slot 2 of entry 0) of a scanner's table; empty when it found none.
std::filesystem::path FirstListed(const FileTable& table) {
    if (table.count < 1) return {};
    return table.ListedFile(0);
}

// Every listed file of a scanner's table.
std::vector<std::filesystem::path> AllListed(const FileTable& table) {
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < table.count; ++i) files.push_back(table.ListedFile(static_cast<size_t>(i)));
    return files;
}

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
        RecordingSink messages;  // a subject the DTI layer refuses is skipped with its last message
    };
    auto run = std::make_shared<Run>();
    run->dti.SetMessageSink(&run->messages);
    BatchWork work;
    work.what = QStringLiteral("warp the atlases");
    work.listItems = SubjectFolderItems;
    work.step = [run](const BatchItem& subject, JobContext&) -> std::string {
        const std::filesystem::path reference = FirstListed(ScanFirstVolumeFiles(subject.path));
        const FileTable atlases = ScanAALFiles(subject.path), parameterFiles = ScanSegSnMatFiles(subject.path);
        const std::filesystem::path atlas = FirstListed(atlases);
        const std::filesystem::path parameters = FirstListed(parameterFiles);
        if (reference.empty()) return "no first volume (...01.nii)";
        if (atlas.empty()) return "no AAL atlas (aa...al.nii)";
        if (parameters.empty()) return "no segmentation parameters (...seg_sn.mat)";
        // The first volume is the first of the series' names ending in 01; the atlas and the
        // parameters are one file each.
        if (std::string several = SeveralFilesRefusal({{"begin with aa and end in al", AllListed(atlases)},
                                                       {"end in seg_sn.mat", AllListed(parameterFiles)}});
            !several.empty())
            return several;

        std::string error;
        // The reference gives only its grid: its header is enough.
        nifti_image* grid = run->io.nifti_image_read(reference.string(), 0);
        if (grid == nullptr) return reference.filename().string() + " could not be read";
        SubjectImage referenceImage(grid, ImageReleaser{&run->io});
        SubjectImage atlasImage = ReadSubjectImage(run->io, atlas, error);
        if (!atlasImage) return error;

        run->messages.Clear();
        const std::filesystem::path output = subject.path / "Waal.nii";
        nifti_image* warped = run->dti.ObtainDTIBAMask(parameters.string(), atlasImage.get(), referenceImage.get(),
                                                       output.string());
        if (warped == nullptr) return run->messages.LastText();
        const bool written = run->io.nifti_image_write(warped) == 1;
        FreeNiftiImage(warped);
        if (!written) return "could not write " + output.string() + ": " + run->io.LastOperationFailure();
        return {};
    };
    return work;
}

BatchCaptions SubjectAtlasTransformCaptions() {
    BatchCaptions captions;
    captions.running = QStringLiteral("Transforming atlases, please wait ....");
    captions.finished = QStringLiteral("Nifiti image transform finish");
    return captions;
}

BatchWork SubjectAtlasTransformWork() {
    auto io = std::make_shared<KVQ_NIFTI_IO>();  // the job's own: no other thread touches it
    BatchWork work;
    work.what = QStringLiteral("transform the atlases");
    work.listItems = SubjectFolderItems;
    work.writesUnderDataRoot = true;  // <data root>/fMRIdataPNew
    work.step = [io](const BatchItem& subject, JobContext&) -> std::string {
        const FileTable table = ListFolderVolumes(subject.path);
        const std::filesystem::path grid = table.BrodmannAtlas();
        const std::filesystem::path atlas = table.AalAtlas();
        if (grid.empty()) return "no WBA image (WBA...)";
        if (atlas.empty()) return "no aal atlas (aal...)";
        if (std::string several = table.SeveralFilesProblem({grid, atlas}); !several.empty()) return several;

        std::string error;
        nifti_image* header = io->nifti_image_read(grid.string(), 0);  // only its grid is needed
        if (header == nullptr) return grid.filename().string() + " could not be read";
        SubjectImage reference(header, ImageReleaser{io.get()});
        SubjectImage atlasImage = ReadSubjectImage(*io, atlas, error);
        if (!atlasImage) return error;

        // The output folder is named after the subject folder alone (its last component).
        const std::filesystem::path folder = DataRoot() / "fMRIdataPNew" / subject.path.filename();
        MadeSubjectFolder made;  // a subject that fails leaves no empty folder of its own
        if (!made.Make(folder)) return made.Failure();
        const std::filesystem::path output = folder / "Waal.nii";
        SubjectImage moved(io->NiftiImageTransform(atlasImage.get(), reference.get(), output.string(), ".nii"),
                           ImageReleaser{io.get()});
        if (!moved) return io->LastOperationFailure();
        if (io->nifti_image_write(moved.get()) != 1)
            return "could not write " + output.string() + ": " + io->LastOperationFailure();
        return {};
    };
    return work;
}

AtlasWarpCommands::AtlasWarpCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window)
    : QObject(&window), m_jobs(doc, view) {}

void AtlasWarpCommands::AddCommands(CommandTable& table) {
    m_jobs.Add(table, ID_BATCH_SUBJECT_AAL, "warp the atlases into every subject's space", SubjectAtlasWarpCaptions(),
               [] { return SubjectAtlasWarpWork(); });
    m_jobs.Add(table, ID_BATCH_ATLAS_TRANSFORM, "transform the atlases of every subject", SubjectAtlasTransformCaptions(),
               [] { return SubjectAtlasTransformWork(); });
}
