#include "batch/TissueVolumeJob.h"

#include "core/MenuCommands.h"
#include "batch/ResultWorkbooks.h"
#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <memory>

namespace {

constexpr int kBrodmannRegions = 84;
constexpr int kAALRegions = 116;

struct TissueVolumeRun {
    KVQ_NIFTI_IO io;
    ResultWorkbookRun workbook;
    int row = 0;
};

// Where a command finds its two images in a subject folder, and what it calls them.
struct TissueInputs {
    std::filesystem::path tissue;
    std::filesystem::path atlas;
    const char* tissueName;
    const char* atlasName;
};

TissueInputs FindInputs(int commandId, const std::filesystem::path& subject) {
    if (commandId == ID_TOOL_WHITE_MATTER_VOLUME) {
        const FileTable files = ScanWhiteMatterFiles(subject);
        return {files.TissueMap(), files.BrodmannAtlas(), "white-matter map (c2w...)", "Brodmann atlas (WBA...k)"};
    }
    const FileTable files = ScanGrayMatterFiles(subject);
    if (commandId == ID_TOOL_GRAY_AALMASK)
        return {files.TissueMap(), files.GreyMatterAalAtlas(), "grey-matter map (c1w...)", "AAL atlas (WAA...)"};
    return {files.TissueMap(), files.BrodmannAtlas(), "grey-matter map (c1w...)", "Brodmann atlas (WBA...)"};
}

bool SameGrid(const nifti_image& a, const nifti_image& b) { return a.nx == b.nx && a.ny == b.ny && a.nz == b.nz; }

}  // namespace

BatchCaptions TissueVolumeCaptions(int commandId) {
    BatchCaptions captions;
    captions.running = QStringLiteral("Procedure is running, please wait ....");
    captions.firstPosition = 5;
    captions.scale = ProgressScale::Percent;
    if (commandId == ID_TOOL_WHITE_MATTER_VOLUME)
        captions.finished = QStringLiteral("Output volume of white matter of each BA finish");
    else if (commandId == ID_TOOL_GRAY_AALMASK)
        captions.finished = QStringLiteral("Output volume of gray matter of each AAL aera finish");
    else
        captions.finished = QStringLiteral("Output volume of gray matter of each BA finish");
    return captions;
}

BatchWork TissueVolumeWork(KVQ_fMRIProcessing& processing, int commandId) {
    auto run = std::make_shared<TissueVolumeRun>();
    const int regions = commandId == ID_TOOL_GRAY_AALMASK ? kAALRegions : kBrodmannRegions;
    BatchWork work;
    work.what = QStringLiteral("count the tissue voxels of each region");
    UseResultWorkbook(work, std::shared_ptr<ResultWorkbookRun>(run, &run->workbook), processing, commandId);
    work.step = [run, &processing, commandId, regions](const BatchItem& subject, JobContext&) -> std::string {
        const int row = run->row++;
        const TissueInputs inputs = FindInputs(commandId, subject.path);
        if (inputs.tissue.empty()) return std::string("no ") + inputs.tissueName;
        if (inputs.atlas.empty()) return std::string("no ") + inputs.atlasName;
        std::string error;
        SubjectImage tissue = ReadSubjectImage(run->io, inputs.tissue, error);
        if (!tissue) return error;
        SubjectImage atlas = ReadSubjectImage(run->io, inputs.atlas, error);
        if (!atlas) return error;
        if (!SameGrid(*tissue, *atlas))
            return "the " + std::string(inputs.tissueName) + " and the " + inputs.atlasName + " lie on different grids";
        float* counts = nullptr;
        if (processing.ObtainVolofBA(atlas.get(), tissue.get(), regions, &counts) != 1 || counts == nullptr)
            return "the voxels could not be counted";
        const int isLast = row + 1 == run->workbook.SubjectCount() ? 1 : 0;
        return run->workbook.Written(run->workbook.Excel().OutputMaskExcel(counts, regions, row, isLast));
    };
    return work;
}
