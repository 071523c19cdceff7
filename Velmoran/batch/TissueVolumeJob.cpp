/*
 * Counts, for each subject, the voxels of a tissue map that fall in each region of an atlas, and
 * writes the counts as one row of a workbook table. The command id picks the pair of images, the
 * number of regions and the captions. The step claims a row, finds and reads both images, compares
 * their grids, has the processing object count and then writes; a non-empty string it returns is
 * the reason the subject failed. The row counter sits in the shared run without a lock, so the
 * steps must run one after another in list order.
 */
#include "batch/TissueVolumeJob.h"

#include "core/MenuCommands.h"
#include "batch/ResultWorkbooks.h"
#include "batch/SubjectMessages.h"
#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <algorithm>
#include <memory>

namespace {

// The region count is both the highest label counted and the number of values read back from
// `counts` and written to the row, so the two uses must stay equal.
constexpr int kBrodmannRegions = 84;
constexpr int kAALRegions = 116;

struct TissueVolumeRun {
    KVQ_NIFTI_IO io;
    ResultWorkbookRun workbook;
    // Zero-based row of the next subject; it advances for refused subjects as well.
    int row = 0;
};

// Where a command finds its two images in a subject folder, what it calls them, and the names it
// looks for (the scanners of core/StudyFolders), said in full for the reason of a missing one.
struct TissueInputs {
    // An empty path means that no file matched. FindInputs does not report it; the step turns it
    // into the text of Missing.
    std::filesystem::path tissue;
    std::filesystem::path atlas;
    const char* tissueName;
    const char* tissueLookedFor;
    const char* atlasName;
    const char* atlasLookedFor;
    std::string severalFiles;  // the refusal of a subject where more than one file matched either name
};

constexpr const char* kWhiteMatterMap = "white-matter map";
constexpr const char* kGreyMatterMap = "grey-matter map";
constexpr const char* kBrodmannAtlas = "Brodmann atlas";

// The grey-matter Brodmann command is the fall-through case. The results are filled by position,
// so each path must stand with the name and search text that describe it.
TissueInputs FindInputs(int commandId, const std::filesystem::path& subject) {
    if (commandId == ID_TOOL_WHITE_MATTER_VOLUME) {
        const FileTable files = ScanWhiteMatterFiles(subject);
        return {files.TissueMap(), files.BrodmannAtlas(), kWhiteMatterMap, "a file whose name begins with c2w",
                kBrodmannAtlas,
                "a file whose name begins with WBA and has k as its fifth character from the end, as WBAMask.nii "
                "has",
                files.SeveralFilesProblem({files.TissueMap(), files.BrodmannAtlas()})};
    }
    const FileTable files = ScanGrayMatterFiles(subject);
    // Both grey-matter commands use the same scan and tissue map and part only over the atlas.
    if (commandId == ID_TOOL_GRAY_AALMASK)
        return {files.TissueMap(), files.GreyMatterAalAtlas(), kGreyMatterMap, "a file whose name begins with c1w",
                "AAL atlas", "a file whose name begins with WAA",
                files.SeveralFilesProblem({files.TissueMap(), files.GreyMatterAalAtlas()})};
    return {files.TissueMap(), files.BrodmannAtlas(), kGreyMatterMap, "a file whose name begins with c1w",
            kBrodmannAtlas, "a file whose name begins with WBA",
            files.SeveralFilesProblem({files.TissueMap(), files.BrodmannAtlas()})};
}

// For the grey-matter map this gives "no grey-matter map (a file whose name begins with c1w)".
std::string Missing(const char* name, const char* lookedFor) {
    return std::string("no ") + name + " (" + lookedFor + ")";
}

// Equal voxel counts along the three axes let one voxel index address both images; spacing and
// orientation are not part of this test.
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
        // Taken before the first check that can refuse the subject, so that later subjects keep
        // their places: if the second of three is refused, row 1 stays empty and the third still
        // writes row 2.
        const int row = run->row++;
        const TissueInputs inputs = FindInputs(commandId, subject.path);
        if (inputs.tissue.empty()) return Missing(inputs.tissueName, inputs.tissueLookedFor);
        if (inputs.atlas.empty()) return Missing(inputs.atlasName, inputs.atlasLookedFor);
        // Tested after the two missing-file checks, so a subject lacking an image is told that
        // first, even when several files matched the other name.
        if (!inputs.severalFiles.empty()) return inputs.severalFiles;
        std::string error;
        SubjectImage tissue = ReadSubjectImage(run->io, inputs.tissue, error);
        if (!tissue) return error;
        SubjectImage atlas = ReadSubjectImage(run->io, inputs.atlas, error);
        if (!atlas) return error;
        const std::string tissueFile = inputs.tissue.filename().string();
        const std::string atlasFile = inputs.atlas.filename().string();
        // This has to precede the count, which works on both images together; the message names
        // both files so the user can tell which pair disagrees.
        if (!SameGrid(*tissue, *atlas))
            return "the " + std::string(inputs.tissueName) + " " + tissueFile + " and the " + inputs.atlasName + " " +
                   atlasFile + " lie on different grids";
        float* counts = nullptr;
        {
            // The library's reason (a map on no tissue scale) becomes the subject's.
            SubjectMessages messages(processing);
            // Success needs both the return value 1 and a filled pointer, because `counts` is read
            // for `regions` entries right after this block.
            if (processing.ObtainVolofBA(atlas.get(), tissue.get(), regions, &counts) != 1 || counts == nullptr)
                return messages.Failure().empty() ? "the voxels could not be counted" : messages.Failure();
        }
        // A row of zeros is no measurement: a map without tissue, or an atlas without these regions.
        if (std::all_of(counts, counts + regions, [](float count) { return count == 0.0f; }))
            return tissueFile + " holds no tissue in regions 1 to " + std::to_string(regions) + " of " + atlasFile +
                   ": no voxel of theirs is above a third of the map's full scale";
        // The row is zero-based and SubjectCount is a count: with three subjects the flag is 1 at
        // row 2, where 2 + 1 equals 3.
        const int isLast = row + 1 == run->workbook.SubjectCount() ? 1 : 0;
        return run->workbook.Written(run->workbook.Excel().OutputMaskExcel(counts, regions, row, isLast));
    };
    return work;
}
