#include "batch/TimeSeriesExportJob.h"

#include "platform/MenuCommands.h"
#include "core/MotionTable.h"
#include "batch/ResultWorkbooks.h"
#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <cmath>
#include <memory>

namespace {

struct ExportPrefixes {
    const char* series;
    const char* mask;
    const char* segment1;
    const char* segment2;
    const char* motion;
};

ExportPrefixes PrefixesOf(int commandId) {
    if (commandId == ID_OUTPUT_TIME_SERIES) return {"wrrW", "Brai", "mwc2", "mwc3", "rp_W"};
    if (commandId == ID_OUTPUT_AVERAGE_TIME_SERIES) return {"rrWr", "Brai", "c2rc", "c3rc", "rp_W"};
    return {"DrrW", "Brai", "c2rc", "c3rc", "rp_W"};
}

struct ExportRun {
    KVQ_NIFTI_IO io;
    ResultWorkbookRun workbook;
};

// The four series the per-volume calls hand out, as the spreadsheet calls take them.
struct SubjectSeries {
    short* voxel16 = nullptr;  // OutputTimeSeries
    float* voxel = nullptr;    // OutputAverageTimeSeries
    float* global = nullptr;
    float* third = nullptr;
    float* fourth = nullptr;
};

}  // namespace

BatchCaptions TimeSeriesExportCaptions(int commandId) {
    BatchCaptions captions;
    captions.running = QStringLiteral("Procedure is running, please wait ....");
    captions.firstPosition = 5;
    captions.scale = ProgressScale::Percent;
    captions.finished = commandId == ID_OUTPUT_MOTION_PAR_SERIES
                            ? QStringLiteral("Output motion par series of fMRI  finish")
                            : QStringLiteral("Output tiem series of fMRI  finish");
    return captions;
}

BatchWork TimeSeriesExportWork(KVQ_fMRIProcessing& processing, int commandId) {
    auto run = std::make_shared<ExportRun>();
    BatchWork work;
    work.what = QStringLiteral("export the time series");
    UseResultWorkbook(work, std::shared_ptr<ResultWorkbookRun>(run, &run->workbook), processing, commandId);
    work.step = [run, &processing, commandId](const BatchItem& subject, JobContext&) -> std::string {
        const ExportPrefixes prefixes = PrefixesOf(commandId);
        const FileTable files =
            ListFilesByPrefixes(subject.path, prefixes.series, prefixes.mask, prefixes.segment1, prefixes.segment2,
                                prefixes.motion);
        KVQ_Excel& excel = run->workbook.Excel();
        auto skip = [&excel](std::string why) {
            excel.SkipResultSubject();  // the next subject's sheet keeps its own name
            return why;
        };
        const int n = files.count;
        if (n == 0) return skip(std::string("no series volumes (") + prefixes.series + "...)");
        const FILEINFOPAR& singles = files.entries[0];
        if (singles.slotPath[1].empty()) return skip(std::string("no mask (") + prefixes.mask + "...)");
        if (singles.slotPath[3].empty()) return skip(std::string("no segment (") + prefixes.segment1 + "...)");
        if (singles.slotPath[4].empty()) return skip(std::string("no segment (") + prefixes.segment2 + "...)");
        if (singles.slotPath[5].empty()) return skip(std::string("no motion file (") + prefixes.motion + "...)");

        std::string error;
        // One motion row per volume of this subject, never a fixed count.
        std::vector<MOTIONPAR> motion;
        if (!ReadMotionTable(singles.slotPath[5], n, motion, error)) return skip(error);
        std::vector<float> translationSums(static_cast<size_t>(n)), rotationSums(static_cast<size_t>(n));
        if (commandId != ID_OUTPUT_MOTION_PAR_SERIES) {
            for (int r = 0; r < n; ++r) {
                double* v = motion[static_cast<size_t>(r)].dbValue;
                for (int k = 0; k < 6; ++k) v[k] = std::fabs(v[k]);
                translationSums[static_cast<size_t>(r)] = static_cast<float>(v[0] + v[1] + v[2]);
                rotationSums[static_cast<size_t>(r)] = static_cast<float>(v[3] + v[4] + v[5]);
            }
        }
        SubjectImage mask = ReadSubjectImage(run->io, singles.slotPath[1], error);
        if (!mask) return skip(error);
        SubjectImage segment1 = ReadSubjectImage(run->io, singles.slotPath[3], error);
        if (!segment1) return skip(error);
        SubjectImage segment2 = ReadSubjectImage(run->io, singles.slotPath[4], error);
        if (!segment2) return skip(error);

        SubjectSeries series;
        for (int t = 0; t < n; ++t) {
            const std::filesystem::path& file = files.entries[static_cast<size_t>(t)].slotPath[2];
            SubjectImage volume = ReadSubjectImage(run->io, file, error);
            if (!volume) return skip(error);
            // The calls hand their buffers out only when they filled them.
            SubjectSeries filled;
            if (commandId == ID_OUTPUT_TIME_SERIES)
                processing.OutputTimeSeries(volume.get(), mask.get(), segment1.get(), segment2.get(), t, n,
                                            &filled.voxel16, &filled.global, &filled.third, &filled.fourth);
            else
                processing.OutputAverageTimeSeries(volume.get(), mask.get(), segment1.get(), segment2.get(), t, n,
                                                   &filled.voxel, &filled.global, &filled.third, &filled.fourth);
            if (filled.global == nullptr)
                return skip("the series could not be taken from " + file.filename().string() +
                            " (it, the mask or a segment is of another type or grid)");
            series = filled;
        }
        int written = 0;
        if (commandId == ID_OUTPUT_TIME_SERIES)
            written = excel.WriteExcel(series.voxel16, translationSums.data(), rotationSums.data(), series.global,
                                       series.third, series.fourth, n);
        else if (commandId == ID_OUTPUT_AVERAGE_TIME_SERIES)
            written = excel.WriteAverageExcel(series.voxel, translationSums.data(), rotationSums.data(), series.global,
                                              series.third, series.fourth, n);
        else
            written = excel.WriteMotionParExcel(series.voxel, motion.data(), series.global, series.third,
                                                series.fourth, n);
        return run->workbook.Written(written);
    };
    return work;
}
