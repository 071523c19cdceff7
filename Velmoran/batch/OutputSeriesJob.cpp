#include "batch/OutputSeriesJob.h"

#include "platform/MenuCommands.h"
#include "batch/ResultWorkbooks.h"
#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <cmath>
#include <memory>

namespace {

struct OutputSeriesRun {
    KVQ_NIFTI_IO io;
    ResultWorkbookRun workbook;
    OutputSeriesSettings settings;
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

// The series of one subject; empty with why in `error` when it could not be taken.
struct TakenSeries {
    void* voxel = nullptr;
    void* mean = nullptr;
    int length = 0;
};

TakenSeries TakeSeries(OutputSeriesRun& run, KVQ_fMRIProcessing& processing,
                       const std::vector<std::filesystem::path>& seriesFiles, const nifti_image& mask,
                       std::string& error) {
    const OutputSeriesSettings& s = run.settings;
    const int count = static_cast<int>(seriesFiles.size());
    TakenSeries taken;
    for (int k = 0; k < count; ++k) {
        const std::filesystem::path& file = seriesFiles[static_cast<size_t>(k)];
        SubjectImage image = ReadSubjectImage(run.io, file, error);
        if (!image) return {};
        if (!HoldsVoxel(*image, s)) {
            error = "the coordinate (" + VoxelText(s) + ") lies outside the " + std::to_string(image->nx) + "x" +
                    std::to_string(image->ny) + "x" + std::to_string(image->nz) + " image " +
                    file.filename().string();
            return {};
        }
        // Mode 4: the series' own time points; mode 3: one entry per volume file.
        const int length = s.mode == 4 ? (image->nt > 0 ? image->nt : 1) : count;
        void* voxel = nullptr;
        void* mean = nullptr;
        processing.OutputSeries(image.get(), const_cast<nifti_image*>(&mask), s.mode, s.x, s.y, s.z, k, length, &voxel,
                                &mean);
        if (voxel == nullptr || mean == nullptr) {
            error = "the series could not be taken from " + file.filename().string() +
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
    work.step = [run, &processing](const BatchItem& subject, JobContext&) -> std::string {
        const OutputSeriesSettings& s = run->settings;
        KVQ_Excel& excel = run->workbook.Excel();
        auto skip = [&excel](std::string why) {
            excel.SkipResultSubject();
            return why;
        };
        const FileTable files = ListPrefixedImages(subject.path, s.seriesPrefix, s.maskPrefix);
        const std::filesystem::path maskFile = files.entries.empty() ? std::filesystem::path() : files.entries[0].slotPath[1];
        // The mask is never one of the series, even when its name begins with the series prefix too.
        std::vector<std::filesystem::path> seriesFiles;
        for (int k = 0; k < files.count; ++k)
            if (files.entries[static_cast<size_t>(k)].slotPath[2] != maskFile)
                seriesFiles.push_back(files.entries[static_cast<size_t>(k)].slotPath[2]);
        if (seriesFiles.empty()) return skip("no series (" + s.seriesPrefix + "...)");
        if (maskFile.empty()) return skip("no mask (" + s.maskPrefix + "...)");
        if (s.mode == 4 && seriesFiles.size() > 1)
            return skip(std::to_string(seriesFiles.size()) + " series files begin with " + s.seriesPrefix +
                        "; one 4D series was expected");
        std::string error;
        SubjectImage mask = ReadSubjectImage(run->io, maskFile, error);
        if (!mask) return skip(error);
        const TakenSeries series = TakeSeries(*run, processing, seriesFiles, *mask, error);
        if (series.voxel == nullptr) return skip(error);
        return run->workbook.Written(excel.WriteSeriesExcel(series.voxel, series.mean, 1, series.length,
                                                               VoxelSeriesHeading(s)));
    };
    return work;
}
