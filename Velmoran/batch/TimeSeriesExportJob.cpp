/*
 * Builds the captions and the staged work of a batch that turns each subject's preprocessed
 * volumes into one sheet of a result workbook. A reading stage loads the series, mask, two
 * segments and motion table into an ExportSubject; a worker stage then feeds the volumes one at a
 * time to the processing object and hands the resulting buffers to the workbook. A refusal met
 * while reading travels inside the carry, so the worker still gets to skip that subject's sheet.
 * One shared ExportRun holds the reader's io, the workbook and the notes for the closing message,
 * and lives as long as a callback that captured it.
 */
#include "batch/TimeSeriesExportJob.h"

#include "batch/DetrendedVolumesOrigin.h"
#include "core/MenuCommands.h"
#include "core/MotionTable.h"
#include "batch/ResultWorkbooks.h"
#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "core/SubjectSeries.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <cmath>
#include <memory>

namespace {

// PrefixesOf fills these by position, so the order of the members must stay in step with its brace
// lists.
struct ExportPrefixes {
    const char* series;
    const char* mask;
    const char* segment1;
    const char* segment2;
    const char* motion;
};

// An id other than the first two falls through to the last line, which serves the motion parameter
// series; a further export command needs a line of its own above it.
ExportPrefixes PrefixesOf(int commandId) {
    if (commandId == ID_OUTPUT_TIME_SERIES) return {"wrrW", "Brai", "mwc2", "mwc3", "rp_W"};
    if (commandId == ID_OUTPUT_AVERAGE_TIME_SERIES) return {"rrWr", "Brai", "c2rc", "c3rc", "rp_W"};
    return {"DrrW", "Brai", "c2rc", "c3rc", "rp_W"};
}

// The reading stage uses readerIo alone, while the two notes are touched by the worker stage and
// the closing text. A member used from both stages would need its own protection.
struct ExportRun {
    KVQ_NIFTI_IO readerIo;  // the reader thread's
    ResultWorkbookRun workbook;
    LeftOutImagesNote leftOut;  // the images beside each series exported
    UnknownDetrendedOriginNote unknownOrigin;  // the subjects exported of volumes no record vouches for
};

// One subject as read. A subject the read refuses still reaches the worker, which tells the workbook
// it is skipped (its sheets are numbered in list order).
struct ExportSubject {
    // When this is Done, the fields below are completely filled; otherwise they may be partly
    // filled and the worker must not use them.
    StageResult refusal;
    SubjectSeries taken;  // the series of the subject's images of the series prefix
    bool originKnown = true;
    // files[t] is the path of volumes[t]. It outlives the image, so a failure at time point t can
    // still name the file.
    std::vector<std::filesystem::path> files;
    std::vector<MOTIONPAR> motion;
    // One entry per volume; both stay zero for the motion parameter series, whose sheet is written
    // from `motion` itself.
    std::vector<float> translationSums, rotationSums;
    SubjectImage mask, segment1, segment2;
    std::vector<SubjectImage> volumes;
};

// Reads what the export of one subject takes; nothing, or why the subject is skipped.
StageResult ReadExportSubject(KVQ_NIFTI_IO& io, const std::filesystem::path& subject, int commandId,
                              ExportSubject& carry) {
    const ExportPrefixes prefixes = PrefixesOf(commandId);
    const FileTable files =
        ListFilesByPrefixes(subject, prefixes.series, prefixes.mask, prefixes.segment1, prefixes.segment2,
                            prefixes.motion);
    if (std::string why = files.NotTimePointsProblem("the time-series export"); !why.empty()) return why;
    // The volumes of a ".hdr"/".img" pair are read from the image file, as the scanner lists them.
    carry.taken = TakeSubjectSeries(files.seriesImages, {PairListedBy::Image});
    const std::string noSeries = std::string("no series volumes (") + prefixes.series + "...)";
    if (std::string why = carry.taken.WhyNoSeries(noSeries); !why.empty()) return why;
    // Asked for every command, whatever its prefix. A refusal ends the subject, while an unknown
    // origin lets it through and is only recorded for the closing message.
    const DetrendedOrigin origin = DetrendedVolumesOrigin(subject, carry.taken.series.volumes);
    if (!origin.refusal.empty()) return origin.refusal;
    carry.originKnown = origin.known;
    // n sets the length of everything that follows: the motion rows, both sums, the volumes and
    // the time points passed to the writers.
    const int n = static_cast<int>(carry.taken.series.volumes.size());
    // These checks need only the file names found, so they come before the motion table and the
    // images: a subject without a mask costs no loading of volumes.
    if (files.MaskImage().empty()) return std::string("no mask (") + prefixes.mask + "...)";
    if (files.FirstSegment().empty()) return std::string("no segment (") + prefixes.segment1 + "...)";
    if (files.SecondSegment().empty()) return std::string("no segment (") + prefixes.segment2 + "...)";
    if (files.MotionFile().empty()) return std::string("no motion file (") + prefixes.motion + "...)";
    if (std::string several = files.SeveralFilesProblem(
            {files.MaskImage(), files.FirstSegment(), files.SecondSegment(), files.MotionFile()});
        !several.empty())
        return several;

    std::string error;
    // One motion row per volume of this subject, never a fixed count.
    if (!ReadMotionTable(files.MotionFile(), n, carry.motion, error)) return error;
    carry.translationSums.assign(static_cast<size_t>(n), 0.0f);
    carry.rotationSums.assign(static_cast<size_t>(n), 0.0f);
    // The motion parameter series skips this block because its sheet takes the six values with
    // their signs.
    if (commandId != ID_OUTPUT_MOTION_PAR_SERIES) {
        for (int r = 0; r < n; ++r) {
            double* v = carry.motion[static_cast<size_t>(r)].dbValue;
            // The signs are dropped in place and before adding, so that opposite movements do not
            // cancel. A row 0.1, -0.3, 0.2, 0.01, 0, -0.02 gives sums of about 0.6 and 0.03; added
            // with signs, its first three values would give 0.
            for (int k = 0; k < 6; ++k) v[k] = std::fabs(v[k]);
            carry.translationSums[static_cast<size_t>(r)] = static_cast<float>(v[0] + v[1] + v[2]);
            carry.rotationSums[static_cast<size_t>(r)] = static_cast<float>(v[3] + v[4] + v[5]);
        }
    }
    StageResult failure;
    // The mask and segments are read ahead of the series, so an unreadable one ends the subject
    // before its many volumes are loaded.
    carry.mask = ReadStageImage(io, files.MaskImage(), failure);
    if (!carry.mask) return failure;
    carry.segment1 = ReadStageImage(io, files.FirstSegment(), failure);
    if (!carry.segment1) return failure;
    carry.segment2 = ReadStageImage(io, files.SecondSegment(), failure);
    if (!carry.segment2) return failure;
    for (int t = 0; t < n; ++t) {
        carry.files.push_back(carry.taken.series.volumes[static_cast<size_t>(t)]);
        carry.volumes.push_back(ReadStageImage(io, carry.files.back(), failure));
        // The empty image is already in the list when this returns; that does no harm, since the
        // worker looks at the refusal before the volumes.
        if (!carry.volumes.back()) return failure;
    }
    return {};
}

// The four series the per-volume calls hand out, as the spreadsheet calls take them.
struct SeriesBuffers {
    // The command decides which of voxel16 and voxel is set; the other stays null, so each writer
    // below must be given the one its own per-volume call filled.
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
    // The aliasing constructor yields a pointer to the workbook member that shares ownership of
    // the whole run, so the workbook cannot outlive the object it sits in.
    UseResultWorkbook(work, std::shared_ptr<ResultWorkbookRun>(run, &run->workbook), processing, commandId);
    // The note already in `work` is copied into the lambda before the assignment replaces it, so
    // it is extended and not lost. This has to stay below the UseResultWorkbook call.
    work.closingNote = [run, workbookNote = work.closingNote] {
        std::string note = workbookNote();
        if (const std::string leftOut = run->leftOut.Text(); !leftOut.empty())
            note += (note.empty() ? "" : "\n") + leftOut;
        return run->unknownOrigin.Below(note);
    };
    work.stages = MakeBatchStages<ExportSubject>(
        [run, commandId](const BatchItem& subject, ExportSubject& carry) -> std::string {
            carry.refusal = ReadExportSubject(run->readerIo, subject.path, commandId, carry);
            return {};
        },
        [run, &processing, commandId](const BatchItem& subject, ExportSubject& carry, JobContext&) -> StageResult {
            KVQ_Excel& excel = run->workbook.Excel();
            // Both exits before the write go through here, giving one SkipResultSubject call per
            // skipped subject. Once a Write call has been made, its failure is returned directly
            // instead.
            auto skip = [&excel](StageResult why) {
                excel.SkipResultSubject();  // the next subject's sheet keeps its own name
                return why;
            };
            if (!carry.refusal.Done()) return skip(carry.refusal);
            const int n = static_cast<int>(carry.volumes.size());
            SeriesBuffers series;
            for (int t = 0; t < n; ++t) {
                // Moving the image out leaves an empty entry behind but not a shorter list, so n
                // and the index t stay valid while memory shrinks with each pass.
                SubjectImage volume = std::move(carry.volumes[static_cast<size_t>(t)]);  // released after its call
                // The calls hand their buffers out only when they filled them.
                SeriesBuffers filled;
                // The motion parameter series takes the else branch too: it shares the averaging
                // call and differs only in the writer used after the loop.
                if (commandId == ID_OUTPUT_TIME_SERIES)
                    processing.OutputTimeSeries(volume.get(), carry.mask.get(), carry.segment1.get(),
                                                carry.segment2.get(), t, n, &filled.voxel16, &filled.global,
                                                &filled.third, &filled.fourth);
                else
                    processing.OutputAverageTimeSeries(volume.get(), carry.mask.get(), carry.segment1.get(),
                                                       carry.segment2.get(), t, n, &filled.voxel, &filled.global,
                                                       &filled.third, &filled.fourth);
                // `global` is the pointer tested because both calls fill it, whereas the voxel
                // buffer depends on the command.
                if (filled.global == nullptr)
                    return skip("the series could not be taken from " +
                                carry.files[static_cast<size_t>(t)].filename().string() +
                                " (it, the mask or a segment is of another type or grid)");
                // Each pass replaces the pointers, so the writers receive what the call for t = n
                // - 1 handed out.
                series = filled;
            }
            int written = 0;
            if (commandId == ID_OUTPUT_TIME_SERIES)
                written = excel.WriteExcel(series.voxel16, carry.translationSums.data(), carry.rotationSums.data(),
                                           series.global, series.third, series.fourth, n);
            else if (commandId == ID_OUTPUT_AVERAGE_TIME_SERIES)
                written = excel.WriteAverageExcel(series.voxel, carry.translationSums.data(), carry.rotationSums.data(),
                                                  series.global, series.third, series.fourth, n);
            else
                written = excel.WriteMotionParExcel(series.voxel, carry.motion.data(), series.global, series.third,
                                                    series.fourth, n);
            std::string failure = run->workbook.Written(written);
            // Both notes are added only after the sheet was written, so a skipped subject is not
            // also listed as exported with images left out or of unknown origin.
            if (failure.empty()) run->leftOut.Add(subject.name, carry.taken);
            if (failure.empty() && !carry.originKnown) run->unknownOrigin.Add(subject.name);
            return failure;
        },
        [](const BatchItem&, ExportSubject&) { return std::string(); },
        2);  // the worker takes the series volume by volume, as read: one subject is read ahead
    return work;
}
