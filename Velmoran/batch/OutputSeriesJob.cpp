#include "batch/OutputSeriesJob.h"

#include "core/MenuCommands.h"
#include "batch/ResultWorkbooks.h"
#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "core/SubjectSeries.h"
#include "core/VolumeFileNames.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <cmath>
#include <memory>

namespace {

struct OutputSeriesRun {
    KVQ_NIFTI_IO readerIo;  // the reader thread's
    ResultWorkbookRun workbook;
    OutputSeriesSettings settings;
    LeftOutImagesNote leftOut;  // mode 3: the images beside each series output
};

// A voxel index: the coordinate truncated toward zero, as the library takes it (a value too large
// for an integer is written as a number).
std::string VoxelIndexText(float c) {
    const double index = std::trunc(static_cast<double>(c));
    if (std::fabs(index) < 1e15) return std::to_string(static_cast<long long>(index));
    return QString::number(index, 'g', 6).toStdString();
}

std::string VoxelText(const OutputSeriesSettings& s) {
    return VoxelIndexText(s.x) + ", " + VoxelIndexText(s.y) + ", " + VoxelIndexText(s.z);
}

bool HoldsVoxel(const nifti_image& image, const OutputSeriesSettings& s) {
    const auto inside = [](float c, int size) { return c >= 0.0f && static_cast<double>(c) < size; };
    return inside(s.x, image.nx) && inside(s.y, image.ny) && inside(s.z, image.nz);
}

// One subject as read. A subject the read refuses still reaches the worker, which tells the workbook
// it is skipped (its sheets are numbered in list order).
struct SeriesSubject {
    StageResult refusal;
    SubjectSeries taken;  // mode 3: the series of the volumes
    SubjectImage mask;
    std::vector<std::filesystem::path> files;
    std::vector<SubjectImage> images;
};

// Reads the mask and the series files of one subject; nothing, or why the subject is skipped.
StageResult ReadSeriesSubject(KVQ_NIFTI_IO& io, const OutputSeriesSettings& s, const std::filesystem::path& subject,
                              SeriesSubject& carry) {
    const FileTable files = ListPrefixedImages(subject, s.seriesPrefix, s.maskPrefix);
    // Volumes one per file are time points; a 4D series is one file, read in any form.
    if (std::string why = files.NotTimePointsProblem("the series output"); s.mode != 4 && !why.empty()) return why;
    const std::filesystem::path maskFile = files.MaskImage();
    // The mask is never one of the series, even when its name begins with the series prefix too.
    if (s.mode == 4) {
        for (int k = 0; k < files.count; ++k)
            if (std::filesystem::path file = files.ListedFile(static_cast<size_t>(k)); file != maskFile)
                carry.files.push_back(file);
    } else {
        // Volumes one per file: the subject's one series of them.
        const std::string maskStem = ImageFileStem(maskFile.filename().string());
        std::vector<std::filesystem::path> images;
        for (const std::filesystem::path& file : files.seriesImages)
            if (maskFile.empty() || ImageFileStem(file.filename().string()) != maskStem) images.push_back(file);
        carry.taken = TakeSubjectSeries(images);
        if (std::string why = carry.taken.WhyNoSeries("no series (" + s.seriesPrefix + "...)"); !why.empty())
            return why;
        carry.files = carry.taken.series.volumes;
    }
    if (carry.files.empty()) return "no series (" + s.seriesPrefix + "...)";
    if (maskFile.empty()) return "no mask (" + s.maskPrefix + "...)";
    if (std::string several = files.SeveralFilesProblem({maskFile}); !several.empty()) return several;
    if (s.mode == 4)
        if (std::string refusal = MoreThanOneFourDSeries(carry.files, s.seriesPrefix); !refusal.empty()) return refusal;
    StageResult failure;
    carry.mask = ReadStageImage(io, maskFile, failure);
    if (!carry.mask) return failure;
    for (const std::filesystem::path& file : carry.files) {
        SubjectImage image = ReadStageImage(io, file, failure);
        if (!image) return failure;
        if (!HoldsVoxel(*image, s))
            return "the coordinate (" + VoxelText(s) + ") lies outside the " + std::to_string(image->nx) + "x" +
                   std::to_string(image->ny) + "x" + std::to_string(image->nz) + " image " + file.filename().string();
        carry.images.push_back(std::move(image));
    }
    return {};
}

// The series of one subject; empty with why in `error` when it could not be taken.
struct TakenSeries {
    void* voxel = nullptr;
    void* mean = nullptr;
    int length = 0;
};

TakenSeries TakeSeries(const OutputSeriesSettings& s, KVQ_fMRIProcessing& processing, SeriesSubject& carry,
                       std::string& error) {
    const int count = static_cast<int>(carry.images.size());
    TakenSeries taken;
    for (int k = 0; k < count; ++k) {
        SubjectImage image = std::move(carry.images[static_cast<size_t>(k)]);  // released after its call
        // Mode 4: the series' own time points; mode 3: one entry per volume file.
        const int length = s.mode == 4 ? (image->nt > 0 ? image->nt : 1) : count;
        void* voxel = nullptr;
        void* mean = nullptr;
        processing.OutputSeries(image.get(), carry.mask.get(), s.mode, s.x, s.y, s.z, k, length, &voxel, &mean);
        if (voxel == nullptr || mean == nullptr) {
            error = "the series could not be taken from " + carry.files[static_cast<size_t>(k)].filename().string() +
                    " (of another type, or the mask lies on another grid)";
            return {};
        }
        taken = {voxel, mean, length};
    }
    return taken;
}

}  // namespace

QString OutputSeriesSettingsProblem(const OutputSeriesSettings& settings) {
    const QString axes[] = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")};
    const float values[] = {settings.x, settings.y, settings.z};
    for (int k = 0; k < 3; ++k)
        if (QString problem = CoordinateProblem(axes[k], values[k]); !problem.isEmpty()) return problem;
    if (settings.seriesPrefix.empty() || settings.maskPrefix.empty())
        return QStringLiteral("Type the series prefix (FPre) and the mask prefix (MPre).");
    return {};
}

QString CoordinateProblem(const QString& axis, float value) {
    if (value >= 0.0f) return {};
    return QStringLiteral("%1 must be a voxel index, 0 or more; it is %2.").arg(axis).arg(static_cast<double>(value));
}

std::string VoxelSeriesHeading(const OutputSeriesSettings& settings) {
    return "Voxel series at (" + VoxelText(settings) + ")";
}

BatchCaptions OutputSeriesCaptions() {
    BatchCaptions captions;
    captions.running = QStringLiteral("Procedure is running, please waiting ....");
    captions.firstPosition = 5;
    captions.scale = ProgressScale::Percent;
    captions.finished = QStringLiteral("Output series of fMRI  finish");
    return captions;
}

BatchWork OutputSeriesWork(KVQ_fMRIProcessing& processing, OutputSeriesSettings settings) {
    auto run = std::make_shared<OutputSeriesRun>();
    run->settings = std::move(settings);
    BatchWork work;
    work.what = QStringLiteral("output the series");
    UseResultWorkbook(work, std::shared_ptr<ResultWorkbookRun>(run, &run->workbook), processing,
                      ID_TOOL_OUTPUT_TIME_SERIES);
    work.closingNote = [run, workbookNote = work.closingNote] {
        std::string note = workbookNote();
        if (const std::string leftOut = run->leftOut.Text(); !leftOut.empty())
            note += (note.empty() ? "" : "\n") + leftOut;
        return note;
    };
    work.stages = MakeBatchStages<SeriesSubject>(
        [run](const BatchItem& subject, SeriesSubject& carry) -> std::string {
            carry.refusal = ReadSeriesSubject(run->readerIo, run->settings, subject.path, carry);
            return {};
        },
        [run, &processing](const BatchItem& subject, SeriesSubject& carry, JobContext&) -> StageResult {
            KVQ_Excel& excel = run->workbook.Excel();
            auto skip = [&excel](StageResult why) {
                excel.SkipResultSubject();
                return why;
            };
            if (!carry.refusal.Done()) return skip(carry.refusal);
            std::string error;
            const TakenSeries series = TakeSeries(run->settings, processing, carry, error);
            if (series.voxel == nullptr) return skip(error);
            std::string failure = run->workbook.Written(
                excel.WriteSeriesExcel(series.voxel, series.mean, 1, series.length, VoxelSeriesHeading(run->settings)));
            if (failure.empty()) run->leftOut.Add(subject.name, carry.taken);
            return failure;
        },
        [](const BatchItem&, SeriesSubject&) { return std::string(); },
        2);  // the worker takes the series file by file, as read: one subject is read ahead
    return work;
}
