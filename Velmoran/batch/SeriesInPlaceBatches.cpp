/*
 * Builds two batches that load a subject's 4D series, change it in memory and write it back over
 * its own file. Each step returns an empty string for success or the reason the subject is
 * skipped, and the write is its last action, so an early return leaves the file untouched. The
 * reader, and for the filter the bins, sit in one SeriesRun that the step keeps alive through a
 * shared_ptr. The processing library is held by reference and must outlive the returned work.
 */
#include "batch/SeriesInPlaceBatches.h"

#include "batch/BandPassJob.h"
#include "core/StudyFolders.h"
#include "core/SubjectInputs.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "tavelon/KVQ_fMRIProcessing.h"

#include <memory>

namespace {

struct SeriesRun {
    KVQ_NIFTI_IO io;
    BANDPASSPAR bins;
};

BatchCaptions InPlaceCaptions(const QString& finished) {
    BatchCaptions captions;
    captions.running = QStringLiteral("Procedure is running, please waiting ....");
    captions.firstPosition = 5;
    captions.scale = ProgressScale::Percent;
    captions.finished = finished;
    return captions;
}

// The series replaces its own file (the writer stages it beside the file and renames it).
std::string WriteInPlace(KVQ_NIFTI_IO& io, nifti_image& series) {
    if (io.nifti_image_write(&series) != 1) return "could not write " + ImageFileOf(series).string() + ": " + io.LastOperationFailure();
    return {};
}

}  // namespace

namespace {

BandPassSettings SeriesBandPassSettings() {
    BandPassSettings settings;
    settings.lowFrequency = 0.009f;
    settings.highFrequency = 0.08f;
    settings.repetitionTime = 2.0f;
    return settings;
}

}  // namespace

BANDPASSPAR SeriesBandPassBins() { return BandPassBins(SeriesBandPassSettings()); }

BatchCaptions SeriesBandPassCaptions() { return InPlaceCaptions(QStringLiteral("W4D Nifti_image filter finish")); }

BatchWork SeriesBandPassWork(KVQ_fMRIProcessing& processing) {
    auto run = std::make_shared<SeriesRun>();
    // The bins depend on no subject, so they are worked out once for the run.
    run->bins = SeriesBandPassBins();
    BatchWork work;
    work.what = QStringLiteral("filter the series");
    work.listItems = SubjectFolderItems;
    HoldBandPassFilter(work, processing);
    work.step = [run, &processing](const BatchItem& subject, JobContext&) -> std::string {
        const FileTable found = ScanW4DSeries(subject.path);
        const std::filesystem::path series = found.SeriesImage();
        if (series.empty()) return "no W4D series";
        // With several candidates the step would have to pick one to overwrite, so it refuses
        // before reading any voxels.
        if (std::string refusal = found.MoreThanOneFourDSeries(); !refusal.empty()) return refusal;
        std::string error;
        SubjectImage image = ReadSubjectImage(run->io, series, error);
        if (!image) return error;
        // A series the band keeps nothing of would be written over with zeros or leakage.
        if (std::string why = SeriesTooShortForBand(*image, series.filename().string(), SeriesBandPassSettings());
            !why.empty())
            return why;
        // The filter works on the loaded copy; when it fails, returning here skips the write and
        // the file keeps its old contents.
        if (const StageResult why = FilterSeries(processing, *image, run->bins); !why.Done()) return why.Reason();
        return WriteInPlace(run->io, *image);
    };
    return work;
}

BatchCaptions MaskMeanRemovalCaptions() { return InPlaceCaptions(QStringLiteral("Regress Out Covariate finish")); }

BatchWork MaskMeanRemovalWork(KVQ_fMRIProcessing& processing) {
    auto run = std::make_shared<SeriesRun>();
    BatchWork work;
    work.what = QStringLiteral("remove the mask means");
    work.listItems = SubjectFolderItems;
    work.begin = LeaseOnBegin(processing);
    work.step = [run, &processing](const BatchItem& subject, JobContext&) -> std::string {
        const FileTable segments = ScanCovariateSegments(subject.path);
        // The names ScanCovariateSegments looks for, said in full for the reason of a missing one.
        const char* names[3] = {
            "grey-matter mask (a file whose name begins with c1r and has A as its fifth character from the end)",
            "white-matter mask (a file whose name begins with c2r and has A as its fifth character from the end)",
            "CSF mask (a file whose name begins with c3r and has A as its fifth character from the end)"};
        // Segments count from 1 and names from 0: k = 0 pairs Segment(1), the c1r file, with the
        // grey-matter text. The first missing mask ends the subject.
        for (size_t k = 0; k < 3; ++k)
            if (segments.Segment(k + 1).empty()) return std::string("no ") + names[k];
        if (std::string several =
                segments.SeveralFilesProblem({segments.Segment(1), segments.Segment(2), segments.Segment(3)});
            !several.empty())
            return several;
        // The masks own their images, so a return after a failed second read still releases the
        // first. Their releaser points at run->io, which the captured run keeps alive.
        SubjectImage masks[3];
        std::string error;
        for (size_t k = 0; k < 3; ++k) {
            masks[k] = ReadSubjectImage(run->io, segments.Segment(k + 1), error);
            if (!masks[k]) return error;
        }
        // The series is looked up only after all three masks are loaded, so a subject lacking both
        // a mask and a series is reported for the mask.
        const FileTable found = ScanW4DSeries(subject.path);
        const std::filesystem::path seriesPath = found.SeriesImage();
        if (seriesPath.empty()) return "no W4D series";
        if (std::string refusal = found.MoreThanOneFourDSeries(); !refusal.empty()) return refusal;
        SubjectImage series = ReadSubjectImage(run->io, seriesPath, error);
        if (!series) return error;
        // The mean removal is defined on int16 voxels; any other series is left exactly as it was.
        if (series->datatype != DT_INT16_CODE)
            return seriesPath.filename().string() + " is not int16; it was left as it was";
        // The masks go in as grey, white, CSF, the order of the segments above. A null result
        // means failure, and the series is then not written.
        if (processing.RegressOutCovariate(masks[0].get(), masks[1].get(), masks[2].get(), series.get()) == nullptr)
            return "the mask means could not be removed";
        return WriteInPlace(run->io, *series);
    };
    return work;
}
